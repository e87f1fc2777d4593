// POSIX implementation of the locale-dependent number texts.
#include "uZORLocale.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <langinfo.h>
#include <locale.h>

namespace {

// A locale object freed on every path.
class TLocale {
public:
    TLocale(int Mask, const char* Name) : FLocale(::newlocale(Mask, Name, static_cast<locale_t>(0))) {}
    ~TLocale()
    {
        if (Valid())
            ::freelocale(FLocale);
    }
    TLocale(const TLocale&) = delete;
    TLocale& operator=(const TLocale&) = delete;
    bool Valid() const { return FLocale != static_cast<locale_t>(0); }
    locale_t Get() const { return FLocale; }

private:
    locale_t FLocale;
};

// Makes Locale the calling thread's locale until the end of the scope.
class TThreadLocaleScope {
public:
    explicit TThreadLocaleScope(locale_t Locale) : FPrevious(::uselocale(Locale)) {}
    ~TThreadLocaleScope() { ::uselocale(FPrevious); }
    TThreadLocaleScope(const TThreadLocaleScope&) = delete;
    TThreadLocaleScope& operator=(const TThreadLocaleScope&) = delete;

private:
    locale_t FPrevious;
};

} // namespace

std::string ZOREnvironmentDecimalSeparator()
{
    const char* name = nullptr;
    for (const char* var : {"LC_ALL", "LC_NUMERIC", "LANG"}) {
        const char* value = std::getenv(var);
        if (value != nullptr && *value != 0) {
            name = value;
            break;
        }
    }
    if (name == nullptr)
        return ".";
    const TLocale locale(LC_NUMERIC_MASK, name);
    if (!locale.Valid())
        return ".";
    const char* radix = ::nl_langinfo_l(RADIXCHAR, locale.Get());
    return (radix != nullptr && *radix != 0) ? radix : ".";
}

std::string ZORFormatOneDecimal(double Value)
{
    // Halves away from zero on the value as written in decimal (1.25 and 0.15 go up), as a
    // reader rounds; printf alone would round the binary value (1.2 and 0.1). From 1e15 on,
    // the product would lose the tenths, so the value goes to printf as it is.
    double rounded = Value;
    if (std::fabs(Value) < 1e15) {
        rounded = std::round(Value * 10.0) / 10.0;
        if (rounded == 0)
            rounded = 0; // no "-0.0" for a small negative value
    }
    char text[384]; // "%.1f" of the largest double is 311 characters
    {
        // The process locale may already be the user's (Qt sets it), so the digits are made
        // in the C locale and the separator is put in afterwards. Should the C locale object
        // not be made (out of memory), uselocale(0) changes nothing.
        const TLocale c(LC_NUMERIC_MASK, "C");
        const TThreadLocaleScope scope(c.Get());
        std::snprintf(text, sizeof text, "%.1f", rounded);
    }
    std::string out = text;
    const size_t point = out.find('.');
    if (point != std::string::npos)
        out.replace(point, 1, ZOREnvironmentDecimalSeparator());
    return out;
}
