/*
 * Off Linux no station page is served: the call returns null and sets `problem` to say why.
 */
#include "cli/station_page.h"

namespace vobisk::cli {

std::unique_ptr<StationPage> ServeStationPage(const std::string&, const StationSnapshot&, EventLog&,
                                              std::string& problem) {
  problem = "the station's page is served on Linux only";
  return nullptr;
}

}  // namespace vobisk::cli
