#pragma once

namespace vobisk {

// The columns of a record's row, in this order, in every database that keeps records.
inline constexpr const char* kRecordColumns =
    "attempt_id, time, host, port, device, usb_vendor_id, usb_product_id, usb_serial, usb_path, image_name, "
    "image_bytes, image_sha256, result, exit_code, seconds, resends, bytes_acknowledged";
inline constexpr int kRecordColumnCount = 17;

}  // namespace vobisk
