// Validity dates of certificates: ASN.1 times, local and UTC values, the validity check.
#include <cstdio>
#include <ctime>
#include <string>

#include "crypto/certificates.h"
#include "platform/czech_format.h"

namespace tarvik {
namespace {

using namespace std::chrono;

constexpr int kUtcTime = 23;          // V_ASN1_UTCTIME
constexpr int kGeneralizedTime = 24;  // V_ASN1_GENERALIZEDTIME

// Splits the naive local value into fields and asks EncodeLocalDateTime for the instant in the
// process time zone. The instant's seconds since the epoch become the UTC naive value.
TNaiveDateTime LocalToUtc(TNaiveDateTime local) {
    const auto day = floor<days>(local);
    const year_month_day ymd{day};
    const hh_mm_ss hms{local - day};
    auto instant = EncodeLocalDateTime(
        static_cast<int>(ymd.year()), static_cast<int>(static_cast<unsigned>(ymd.month())),
        static_cast<int>(static_cast<unsigned>(ymd.day())), static_cast<int>(hms.hours().count()),
        static_cast<int>(hms.minutes().count()), static_cast<int>(hms.seconds().count()));
    if (!instant) throw EOpenSSLError("Invalid ASN1 date format.");
    return TNaiveDateTime{floor<seconds>(*instant).time_since_epoch()};
}

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

}  // namespace

TNaiveDateTime ToLocalDateTime(sys_seconds t) {
    const auto tt = static_cast<std::time_t>(t.time_since_epoch().count());
    std::tm tm{};
    // localtime_r converts using the process time zone.
    if (!localtime_r(&tt, &tm)) throw EOpenSSLError("Invalid ASN1 date format.");
    // Dates end with year 9999: "no expiry" (31.12.9999 23:59:59 UTC) east of Greenwich stays
    // on the last day of that year instead of showing a five-digit year.
    if (tm.tm_year + 1900 > 9999) return local_days{year{9999} / 12 / 31} + 23h + 59min + 59s;
    return local_days{year{tm.tm_year + 1900} / (tm.tm_mon + 1) / tm.tm_mday} + hours{tm.tm_hour} +
           minutes{tm.tm_min} + seconds{tm.tm_sec};
}

// UTCTime is YYMMDDHHMM with optional SS; years 00–49 become 20xx and 50–99 become 19xx, so
// "491231235959Z" gives year 2049. GeneralizedTime starts with four year digits. The minimum
// lengths cover every mandatory field that field() reads. Only a trailing Z marks UTC: any other
// ending is taken as local time, and fractions or offsets are not read.
TNaiveDateTime ASN1TimeToDateTime(int type, std::string_view chars, bool asUTC) {
    if (type != kUtcTime && type != kGeneralizedTime)
        throw EOpenSSLError("Invalid ASN1 date format.");
    if (chars.size() > 32) throw EOpenSSLError("Invalid ASN1 too long.");
    const bool generalized = type == kGeneralizedTime;
    if (!generalized && chars.size() < 10)
        throw EOpenSSLError("Invalid ASN1 UTC date format (too short).");
    if (generalized && chars.size() < 12)
        throw EOpenSSLError("Invalid ASN1 generic date format (too short).");

    size_t pos = 0;
    auto field = [&] {
        if (!IsDigit(chars[pos]) || !IsDigit(chars[pos + 1]))
            throw EOpenSSLError("Invalid ASN1 date format (invalid char).");
        int v = (chars[pos] - '0') * 10 + (chars[pos + 1] - '0');
        pos += 2;
        return v;
    };
    int y = field();
    if (generalized)
        y = y * 100 + field();
    else
        y += y < 50 ? 2000 : 1900;
    const int mo = field();
    const int d = field();
    const int h = field();
    const int mi = field();
    int s = 0;
    // Seconds are read only when two more digits follow, so "2501011200Z" gives seconds of 0.
    if (pos + 1 < chars.size() && IsDigit(chars[pos]) && IsDigit(chars[pos + 1])) s = field();

    const year_month_day ymd{year{y} / mo / d};
    // ok() rejects days such as February 30, and the other checks reject hours, minutes or seconds
    // out of range.
    if (!ymd.ok() || h > 23 || mi > 59 || s > 59) throw EOpenSSLError("Invalid ASN1 date format.");
    const TNaiveDateTime value = local_days{ymd} + hours{h} + minutes{mi} + seconds{s};

    const bool isUtc = chars.back() == 'Z';
    if (asUTC && !isUtc) return LocalToUtc(value);
    if (!asUTC && isUtc) return ToLocalDateTime(sys_seconds{value.time_since_epoch()});
    return value;
}

TNaiveDateTime ASN1TimeToDateTime(const ASN1_TIME* time, bool asUTC) {
    if (!time) throw EOpenSSLError("Invalid ASN1 date format.");
    const unsigned char* data = libeay32dyn::ASN1_STRING_get0_data(time);
    const int length = libeay32dyn::ASN1_STRING_length(time);
    return ASN1TimeToDateTime(
        libeay32dyn::ASN1_STRING_type(time),
        std::string_view(reinterpret_cast<const char*>(data), static_cast<size_t>(length)), asUTC);
}

// Seconds are dropped: 31.12.9999 23:59:59 gives "31.12.9999 23:59".
std::string FormatCertDateTime(TNaiveDateTime t) {
    const auto day = floor<days>(t);
    const year_month_day ymd{day};
    const hh_mm_ss hms{t - day};
    char buf[32];
    std::snprintf(buf, sizeof buf, "%02u.%02u.%04d %02d:%02d", static_cast<unsigned>(ymd.day()),
                  static_cast<unsigned>(ymd.month()), static_cast<int>(ymd.year()),
                  static_cast<int>(hms.hours().count()), static_cast<int>(hms.minutes().count()));
    return buf;
}

// Both bounds count as valid, to the second.
TCertValidity CertValidityNow(sys_seconds notBefore, sys_seconds notAfter) {
    // Compared to the second: a certificate whose end is now is still valid.
    const sys_seconds now = floor<seconds>(Now());
    if (now < notBefore) return TCertValidity::cvNotYet;
    if (now > notAfter) return TCertValidity::cvExpired;
    return TCertValidity::cvValid;
}

bool CertValidityProblem(const X509* x509, std::string& text) {
    // Both bounds are read as UTC, and now is also UTC seconds, so each message compares UTC
    // values.
    const TNaiveDateTime start = ASN1TimeToDateTime(libeay32dyn::X509_get0_notBefore(x509), true);
    const TNaiveDateTime end = ASN1TimeToDateTime(libeay32dyn::X509_get0_notAfter(x509), true);
    const TNaiveDateTime now{floor<seconds>(Now()).time_since_epoch()};
    switch (CertValidityNow(sys_seconds{start.time_since_epoch()},
                            sys_seconds{end.time_since_epoch()})) {
        case TCertValidity::cvNotYet:
            text = "THIS SYSTEM UTC: " + FormatCertDateTime(now) +
                   " < CERT NOT BEFORE UTC: " + FormatCertDateTime(start);
            return true;
        case TCertValidity::cvExpired:
            text = "THIS SYSTEM UTC: " + FormatCertDateTime(now) +
                   " > CERT NOT AFTER UTC: " + FormatCertDateTime(end);
            return true;
        case TCertValidity::cvValid:
            break;
    }
    // An empty text goes with false, meaning valid now.
    text.clear();
    return false;
}

std::string ValidityProblem(const TCertInfo& info) {
    // The decision uses the UTC bounds, and the messages show the local ones. An empty result
    // means valid.
    switch (CertValidityNow(info.NotBeforeUTC, info.NotAfterUTC)) {
        case TCertValidity::cvNotYet:
            return "Certifikát ještě není platný, platí až od " +
                   FormatCertDateTime(info.NotBeforeLoc) +
                   ": zkontrolujte datum a čas počítače, nebo použijte certifikát až od toho dne.";
        case TCertValidity::cvExpired:
            return "Platnost certifikátu skončila " + FormatCertDateTime(info.NotAfterLoc) +
                   ": server EET zprávy podepsané tímto certifikátem nepřijme; použijte nový "
                   "certifikát EET (nebo zkontrolujte datum a čas počítače).";
        case TCertValidity::cvValid:
            break;
    }
    return {};
}

}  // namespace tarvik
