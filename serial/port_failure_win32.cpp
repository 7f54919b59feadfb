// Winsock before the rest of the Windows headers, as it requires.
#include <winsock2.h>

#include <windows.h>

#include "serial/port_failure.h"

namespace vobisk {

// Windows and Winsock codes share one switch, cast to DWORD. Name-lookup and connection failures
// count as a missing port, cancellation as an interrupt, and codes not listed as kOther.
PortError ClassifyPlatformError(int code) {
  switch (static_cast<DWORD>(code)) {
    case ERROR_SUCCESS: return PortError::kNone;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_UNIT:
    case WSAECONNREFUSED:
    case WSAEHOSTUNREACH:
    case WSAENETUNREACH:
    case WSAHOST_NOT_FOUND:
    case WSANO_DATA: return PortError::kMissing;
    // A COM port that another program holds answers "access denied" on Windows; Wine answers a
    // terminal held exclusively by a Linux program with "lock violation".
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_BUSY: return PortError::kBusy;
    case ERROR_INVALID_FUNCTION:
    case ERROR_NOT_SUPPORTED: return PortError::kNotSerial;
    case ERROR_INVALID_PARAMETER: return PortError::kUnsupported;
    case ERROR_DEVICE_NOT_CONNECTED:
    // An aborted operation and a general failure are read as the device having gone away; only
    // ERROR_CANCELLED counts as an interrupt.
    case ERROR_OPERATION_ABORTED:
    case ERROR_GEN_FAILURE:
    case ERROR_BAD_COMMAND:
    case WSAECONNRESET:
    case WSAECONNABORTED: return PortError::kGone;
    case ERROR_INVALID_HANDLE: return PortError::kNotOpen;
    case ERROR_TIMEOUT:
    case WSAETIMEDOUT: return PortError::kTimedOut;
    case ERROR_CANCELLED: return PortError::kInterrupted;
    default: return PortError::kOther;
  }
}

std::string SystemErrorText(int code) {
  char* text = nullptr;
  const DWORD length =
      ::FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                       nullptr, static_cast<DWORD>(code), 0, reinterpret_cast<char*>(&text), 0, nullptr);
  // If FormatMessage finds no text, the words fall back to the number: a code of 1234 gives "error
  // 1234".
  std::string words = length > 0 && text != nullptr ? std::string(text, length) : "error " + std::to_string(code);
  // The buffer FormatMessage allocated is released with LocalFree. Then trailing CR, LF and
  // periods are trimmed, so a message ending ".\r\n" comes back with none of them.
  if (text != nullptr) ::LocalFree(text);
  while (!words.empty() && (words.back() == '\n' || words.back() == '\r' || words.back() == '.')) words.pop_back();
  return words;
}

int NotOpenCode() { return ERROR_INVALID_HANDLE; }

int InterruptedCode() { return ERROR_CANCELLED; }

}  // namespace vobisk
