#pragma once
// The start of a process whose parent may have closed its standard descriptors.

namespace quillmere {

// Opens each of descriptors 0, 1 and 2 that is closed on /dev/null (0 for reading, 1 and 2 for
// writing), so that no file the run opens takes its number: with standard error closed, the first
// file opened would receive the run's messages, with standard output closed its results. False when
// /dev/null cannot be opened as that descriptor.
bool open_closed_standard_descriptors();

}  // namespace quillmere
