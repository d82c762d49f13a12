#pragma once
// Failures of the publishing client: a domain, an integer code, the message a user reads, and
// a few named details (the conflict's content hash and device label).
#include <QString>
#include <QVariantMap>

struct VTShareError {
    QString domain;
    int code = 0;
    QString message;
    QVariantMap userInfo;

    bool isNull() const { return domain.isEmpty(); }
    explicit operator bool() const { return !isNull(); }
    bool is(const char* d, int c) const { return domain == QLatin1String(d) && code == c; }
};

inline constexpr const char* kVTShareAPIErrorDomain = "VTShareAPI";
inline constexpr const char* kVTShareLoginURLErrorDomain = "VTShareLoginURL";
// Transfers that ended without an HTTP status (refused, unreachable, timed out, TLS refused).
inline constexpr const char* kVTShareNetworkErrorDomain = "VTShareNetwork";
inline constexpr int kVTShareNetworkCancelled = -999;
inline constexpr const char* kVTShareContentHashKey = "VTShareContentHash";
inline constexpr const char* kVTShareDeviceLabelKey = "VTShareDeviceLabel";

inline VTShareError VTShareAPIError(int code, const QString& message) {
    return VTShareError{QString::fromLatin1(kVTShareAPIErrorDomain), code, message, {}};
}
