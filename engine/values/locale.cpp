// The Locale record: built-in "system" values, copying and freeing. Loading locales from the
// initialisation file and ALTER-LOCALE build on these.
#include "engine/values/locale.h"

#include "engine/host/host.h"
#include "engine/values/encoding.h"
#include "engine/values/ustr.h"

// Fills, copies, compares, frees and looks up the texts of a locale record through two index
// functions, singles() and namefield(). The default tables run parallel to them, so an index means
// the same field in every loop. A filled or copied record owns its texts in tracked memory until
// freeloc; the record curloc falls back on points at literals instead and must not reach freeloc.
// The key lookups return pointers into the record itself, so a caller can change a value in place.
static const char16_t* const monthsfull[12] = {
    u"January", u"February", u"March", u"April", u"May", u"June", u"July", u"August",
    u"September", u"October", u"November", u"December"};
static const char16_t* const monthsshort[12] = {u"Jan", u"Feb", u"Mar", u"Apr", u"May", u"Jun",
                                                 u"Jul", u"Aug", u"Sep", u"Oct", u"Nov", u"Dec"};
static const char16_t* const daysfull[7] = {u"Sunday", u"Monday", u"Tuesday", u"Wednesday",
                                             u"Thursday", u"Friday", u"Saturday"};
static const char16_t* const daysshort[7] = {u"Sun", u"Mon", u"Tue", u"Wed", u"Thu", u"Fri", u"Sat"};

// The single texts of a record in one list, so that fill, copy and free walk the same fields.
static char16_t** singles(Locale* l, int i) {
  // The order is fixed by three users: singledefaults, the money sign at index 6 in dfltloc, and
  // the key arithmetic in lockeytext. The array is local, but the pointer handed back is to a
  // field of the record.
  char16_t** f[16] = {&l->name,        &l->numbermask,  &l->moneymask,   &l->datemask,
                      &l->inputdatemask, &l->datetimemask, &l->moneysign, &l->thousandsep,
                      &l->decimalsep,  &l->datesep,     &l->timesep,     &l->optna,
                      &l->optam,       &l->optpm,       &l->optbc,       &l->optad};
  return f[i];
}

// Built-in values of the 16 single texts, in the order of singles(); money sign filled apart.
static const char16_t* const singledefaults[16] = {
    u"system", u"", u"", u"", u"", u"", u"", u",", u".", u"/", u":",
    u"n/a", u"am", u"pm", u"bc", u"ad"};

// The four lists laid end to end: 0-11, 12-23, 24-30 and 31-37. Index 25 is daysfull[1], Monday.
static char16_t** namefield(Locale* l, int i) {
  if (i < 12) return &l->monthsfull[i];
  if (i < 24) return &l->monthsshort[i - 12];
  if (i < 31) return &l->daysfull[i - 24];
  return &l->daysshort[i - 31];
}
static const char16_t* namedefault(int i) {
  if (i < 12) return monthsfull[i];
  if (i < 24) return monthsshort[i - 12];
  if (i < 31) return daysfull[i - 24];
  return daysshort[i - 31];
}
constexpr int NAMECOUNT = 38;

void dfltloc(EngineContext* ctx, Locale* loc) {
  char16_t sign[2] = {ctx->run->money.sym, 0};
  // A run without a money symbol takes the default of its database encoding.
  if (!sign[0]) sign[0] = DefaultMoneySign(ctx->run->enc.database);
  // Old pointers are overwritten, not freed, so a record that still owns texts must go through
  // freeloc first.
  for (int i = 0; i < 16; i++) *singles(loc, i) = memwcsdup(ctx, i == 6 ? sign : singledefaults[i]);
  for (int i = 0; i < NAMECOUNT; i++) *namefield(loc, i) = memwcsdup(ctx, namedefault(i));
  loc->moneysignlen = 1;
  loc->moneysignloc = 0;
  loc->monthscase = NC_EDIT;
  loc->dayscase = NC_EDIT;
}

Locale* copyloc(EngineContext* ctx, const Locale* loc) {
  Locale* src = const_cast<Locale*>(loc);
  Locale* n = static_cast<Locale*>(memalloc(ctx, sizeof(Locale)));
  *n = *loc;
  n->next = nullptr;
  // The struct assignment left both records sharing the same texts; each pointer is replaced by a
  // duplicate, or freeing one record would break the other.
  for (int i = 0; i < 16; i++) *singles(n, i) = memwcsdup(ctx, *singles(src, i));
  for (int i = 0; i < NAMECOUNT; i++) *namefield(n, i) = memwcsdup(ctx, *namefield(src, i));
  return n;
}

bool sameloc(const Locale* a, const Locale* b) {
  Locale* x = const_cast<Locale*>(a);
  Locale* y = const_cast<Locale*>(b);
  // Two nulls count as alike, a null and a text do not.
  auto same = [](const char16_t* p, const char16_t* q) { return p == q || (p && q && !ustrcmp(p, q)); };
  for (int i = 0; i < 16; i++)
    if (!same(*singles(x, i), *singles(y, i))) return false;
  for (int i = 0; i < NAMECOUNT; i++)
    if (!same(*namefield(x, i), *namefield(y, i))) return false;
  return a->moneysignlen == b->moneysignlen && a->moneysignloc == b->moneysignloc &&
         a->monthscase == b->monthscase && a->dayscase == b->dayscase;
}

void freeloc(EngineContext* ctx, Locale* loc) {
  for (int i = 0; i < 16; i++) {
    memfree(ctx, *singles(loc, i));
    *singles(loc, i) = nullptr;
  }
  for (int i = 0; i < NAMECOUNT; i++) {
    memfree(ctx, *namefield(loc, i));
    *namefield(loc, i) = nullptr;
  }
}

// Read-only built-in values for the time before the run has chosen a locale.
static Locale builtin() {
  Locale l{};
  for (int i = 0; i < 16; i++) *singles(&l, i) = const_cast<char16_t*>(singledefaults[i]);
  // The table holds an empty text at this index, which would not fit the length of 1 set below.
  l.moneysign = const_cast<char16_t*>(u"$");
  for (int i = 0; i < NAMECOUNT; i++) *namefield(&l, i) = const_cast<char16_t*>(namedefault(i));
  l.moneysignlen = 1;
  l.monthscase = NC_EDIT;
  l.dayscase = NC_EDIT;
  return l;
}

const Locale* curloc(EngineContext* ctx) {
  // Built once, on the first call, and shared by every context.
  static const Locale fallback = builtin();
  return ctx->run->locale ? ctx->run->locale : &fallback;
}

char16_t** lockeytext(Locale* loc, int key) {
  if (key < LOC_LOCALE || key > LOC_OPTAD || key == LOC_MONEYLOC) return nullptr;
  // LOC_MONEYLOC (8) has no text, so later keys shift by one more: LOC_MONEYSIGN 7 gives index 6,
  // LOC_THOUSEP 9 gives 7, LOC_OPTAD 17 gives 15.
  return singles(loc, key <= LOC_MONEYSIGN ? key - 1 : key - 2);
}

char16_t** lockeynames(Locale* loc, int key, int* count) {
  switch (key) {
    case LOC_DAYSFULL: *count = 7; return loc->daysfull;
    case LOC_DAYSSHORT: *count = 7; return loc->daysshort;
    case LOC_MONTHSFULL: *count = 12; return loc->monthsfull;
    case LOC_MONTHSSHORT: *count = 12; return loc->monthsshort;
    default: *count = 0; return nullptr;
  }
}

int16_t* lockeychoice(Locale* loc, int key) {
  switch (key) {
    case LOC_MONEYLOC: return &loc->moneysignloc;
    case LOC_DAYCASE: return &loc->dayscase;
    case LOC_MONTHCASE: return &loc->monthscase;
    default: return nullptr;
  }
}
