// The argument classes of the template parser: what kind of word each typed template letter
// accepts. Shared by the parser and by the language reference built from the command table.
#pragma once

// Classes of words: c text column, d numeric column, G date column, e text variable, D date
// variable, f numeric variable, g quoted text, h number.
// The classes a typed letter allows; m and p follow the class of the previous argument (prev).
// Null for a letter that is not a typed argument.
inline const char* tmplclasses(char letter, char prev) {
  bool txt = prev == 'c' || prev == 'e' || prev == 'g';
  bool num = prev == 'd' || prev == 'f' || prev == 'h';
  switch (letter) {
    case 'c': return "c";
    case 'd': return "d";
    case 'e': return "e";
    case 'f': return "f";
    case 'g': return "g";
    case 'h': return "h";
    case 'G': return "G";
    case 'D': return "cdefghDG";
    case 'E': return "eDG";
    case 'F': return "efD";
    case 'H': return "cegDG";
    case 'I': case 'i': return "dfh";
    case 'J': return "eD";
    case 'j': return "ceg";
    case 'k': return "cdefgh";
    case 'l': return "ef";
    case 'm': return txt ? "e" : num ? "f" : "";
    case 'n': return "cdef";
    case 'o': return "cd";
    case 'p': return txt ? "ceg" : num ? "dfh" : "";
    default: return nullptr;
  }
}
