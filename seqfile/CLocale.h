// Number text with "." as the decimal point whatever locale the user runs under.
#pragma once

#include <locale.h>

// The "C" locale, created once and never freed (main thread first, then read-only).
locale_t cNumericLocale();

// Makes the calling thread format and parse numbers in the "C" locale while it
// lives: the panel library sets the user's locale at start-up, and under a
// comma-decimal locale printf would write "0,500000".
class CLocaleScope {
 public:
  CLocaleScope() : previous_(uselocale(cNumericLocale())) {}
  ~CLocaleScope() { uselocale(previous_); }
  CLocaleScope(const CLocaleScope&) = delete;
  CLocaleScope& operator=(const CLocaleScope&) = delete;

 private:
  locale_t previous_;
};
