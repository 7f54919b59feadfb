#pragma once

namespace vobisk {

// Makes sure standard input, output and error are open, on the null device where they were
// closed (a careless service or cron job starts a program so). Otherwise the first file the
// program opens, a serial port say, would become its standard output, and whatever it prints
// would go on the line. Call first thing in main, before anything is opened.
void EnsureStandardDescriptors();

}  // namespace vobisk
