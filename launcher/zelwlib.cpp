// The engine library is made of the subsystem libraries linked whole; its exported names are
// listed in zelw.map. This unit only gives the library target a source of its own.
