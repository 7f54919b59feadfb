/*
 * Maps Linux errno values onto PortError, and supplies the strerror_r text and the codes other
 * files ask for.
 */
#include <cerrno>
#include <cstring>

#include "serial/port_failure.h"

namespace vobisk {

// Several codes share one kind: socket failures such as ECONNREFUSED count as a missing port, and
// EAGAIN as busy. Anything unlisted is kOther, whose code Describe then spells out.
PortError ClassifyPlatformError(int code) {
  switch (code) {
    case 0: return PortError::kNone;
    case ENOENT:
    case ENODEV:
    case ENXIO:
    case ENOTDIR:
    case ENAMETOOLONG:
    case ECONNREFUSED:
    case EHOSTUNREACH:
    case ENETUNREACH: return PortError::kMissing;
    case EBUSY:
    case EAGAIN: return PortError::kBusy;
    case EACCES:
    case EPERM:
    case EROFS: return PortError::kAccessDenied;
    case ENOTTY:
    case EISDIR: return PortError::kNotSerial;
    case EINVAL: return PortError::kUnsupported;
    case EIO:
    case EPIPE:
    case ECONNRESET:
    case ECONNABORTED: return PortError::kGone;
    case EBADF: return PortError::kNotOpen;
    case ETIMEDOUT: return PortError::kTimedOut;
    case EINTR: return PortError::kInterrupted;
    default: return PortError::kOther;
  }
}

std::string SystemErrorText(int code) {
  // The returned pointer becomes a std::string before buffer leaves scope, so the text is copied
  // in either case.
  char buffer[256];
  // The GNU strerror_r: the text may or may not be in the buffer.
  return ::strerror_r(code, buffer, sizeof buffer);
}

int NotOpenCode() { return EBADF; }

int InterruptedCode() { return EINTR; }

}  // namespace vobisk
