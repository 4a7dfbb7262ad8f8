#include "cmnos/files/window_placement_win.h"

WindowRange AlignedWindow(uint64_t position, uint64_t size, uint32_t limit, uint32_t granularity) {
  const uint64_t start = AlignDown(position, granularity);
  const uint64_t available = start < size ? size - start : 0;
  return WindowRange{start, static_cast<uint32_t>(available < limit ? available : limit)};
}

WindowRange PlaceWindow(uint64_t position, uint64_t size, uint32_t limit, uint32_t granularity) {
  WindowRange window = AlignedWindow(position, size, limit, granularity);
  if (window.length == 0) return window;
  const uint32_t spare = limit - window.length;
  const uint64_t reach = spare < window.start ? spare : window.start;
  const uint64_t extension = AlignDown(reach, granularity);
  window.start -= extension;
  window.length += static_cast<uint32_t>(extension);
  return window;
}

bool RoundUpToGranularity(uint64_t size, uint32_t granularity, uint32_t* rounded) {
  const uint64_t remainder = size % granularity;
  const uint64_t up = remainder ? size - remainder + granularity : size;
  if (up < size || up > 0xFFFFFFFFu) return false;
  *rounded = static_cast<uint32_t>(up);
  return true;
}
