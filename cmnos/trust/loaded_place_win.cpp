#include "cmnos/trust/loaded_place_win.h"

#include "cmnos/trust/place_facts_win.h"

LoadedPlace JudgeLoadedFile(HANDLE file) {
  LoadedPlace place;
  // No path: the handle's own attributes say whether the file reached is a link.
  const PlaceFacts facts = placeFactsSeam().read(file, std::wstring());
  place.finalPath = facts.finalPath;
  place.fault = JudgePlace(facts, TrustedProcessUser());
  if (!place.IsTrusted()) {
    place.blamed = facts.finalPath;
    return place;
  }
  const std::wstring folderPath = FolderHolding(facts.finalPath);
  place.folder.reset(new HeldFolder(folderPath));
  place.fault = place.folder->Fault();
  if (!place.IsTrusted()) place.blamed = folderPath;
  return place;
}
