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

// The locale dates and masks read: the run's current locale, or the built-in values while
// no locale has been chosen yet.
const Locale* curloc(EngineContext* ctx);
