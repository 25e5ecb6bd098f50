// A bag record loaded into a fresh object of one class. What loads must save, and the saved
// record must load again and save to the same bytes.
#pragma once

#include <string>

#include "FuzzSupport.h"
#include "tech/Bag.h"

namespace velk::fuzz {

template <class T>
int LoadRecordInto(const uint8_t* data, size_t size) {
  T object;
  bool loaded = false;
  Guarded([&] {
    LoadObjectFromBytes(AsText(data, size), object);
    loaded = true;
  });
  if (loaded) {
    std::string saved = SaveObjectToBytes(object);
    T again;
    LoadObjectFromBytes(saved, again);
    VELK_FUZZ_CHECK(SaveObjectToBytes(again) == saved);
  }
  return 0;
}

}  // namespace velk::fuzz
