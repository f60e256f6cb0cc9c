// Locales: the display conventions record read by dates, edit masks and the console commands,
// the built-in "system" values, and copying and freeing a record.
#pragma once
#include <cstdint>

struct EngineContext;

// Case of month and weekday names on output.
enum NameCase : int16_t { NC_UPPER = 0, NC_LOWER = 1, NC_EDIT = 2, NC_ASIS = 3 };

// Every text is a UCS-2 string owned by the record (tracked memory); none is null once filled.
struct Locale {
  Locale* next;
  char16_t* name;
  char16_t* numbermask;
  char16_t* moneymask;
  char16_t* datemask;
  char16_t* inputdatemask;
  char16_t* datetimemask;
  char16_t* moneysign;
  char16_t* thousandsep;
  char16_t* decimalsep;
  char16_t* datesep;
  char16_t* timesep;
  char16_t* optna;  // words, held in small letters
  char16_t* optam;
  char16_t* optpm;
  char16_t* optbc;
  char16_t* optad;
  char16_t* monthsfull[12];   // January first
  char16_t* monthsshort[12];
  char16_t* daysfull[7];      // Sunday first
  char16_t* daysshort[7];
  int16_t moneysignlen;
  int16_t moneysignloc;       // 0 left, 1 right
  int16_t monthscase;         // NameCase
  int16_t dayscase;
};

void dfltloc(EngineContext* ctx, Locale* loc);      // fills a zeroed record with the built-in values
Locale* copyloc(EngineContext* ctx, const Locale* loc);  // next left null
void freeloc(EngineContext* ctx, Locale* loc);      // frees the texts; the caller frees the record
bool sameloc(const Locale* a, const Locale* b);      // every text and choice alike (not next)

// The locale dates and masks read: the run's current locale, or the built-in values while
// no locale has been chosen yet.
const Locale* curloc(EngineContext* ctx);

// Key numbers of the locale settings, shared by the [Locale:<name>] sections and ALTER-LOCALE.
enum LocKey : int {
  LOC_LOCALE = 1, LOC_NUMMASK, LOC_MONEYMASK, LOC_DATEMASK, LOC_INDATEMASK, LOC_DTMASK, LOC_MONEYSIGN,
  LOC_MONEYLOC, LOC_THOUSEP, LOC_DECSEP, LOC_DATESEP, LOC_TIMESEP, LOC_OPTNA, LOC_OPTAM, LOC_OPTPM,
  LOC_OPTBC, LOC_OPTAD, LOC_DAYCASE, LOC_DAYSFULL, LOC_DAYSSHORT, LOC_MONTHCASE, LOC_MONTHSFULL,
  LOC_MONTHSSHORT, LOC_COUNT
};
// The text field of a key (the name for LOC_LOCALE), null for the choice and list keys.
char16_t** lockeytext(Locale* loc, int key);
// The name list of a list key and its length (7 or 12), null for the other keys.
char16_t** lockeynames(Locale* loc, int key, int* count);
// The value field of a choice key (money-sign location and the two name cases), else null.
int16_t* lockeychoice(Locale* loc, int key);
