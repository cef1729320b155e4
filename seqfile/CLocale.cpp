// Number text with "." as the decimal point whatever locale the user runs under.
#include "seqfile/CLocale.h"

#include <cassert>

locale_t cNumericLocale() {
  static const locale_t locale = newlocale(LC_ALL_MASK, "C", locale_t(0));
  assert(locale != locale_t(0) && "the C locale is always available");
  return locale;
}
