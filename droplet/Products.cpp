#include "droplet/Products.h"

#include <array>

namespace tavlet {

// The 9 marker bytes and the zero after them. Droplet creation finds them in the built
// image by their contents and overwrites the first 9, so the bytes must stay unique in
// the program and be read from memory at run time, never folded into the code: hence
// volatile, and a definition of its own that the linker keeps.
extern const volatile char gProductMarker[kProductMarkerSize + 1];
__attribute__((used)) const volatile char gProductMarker[kProductMarkerSize + 1] = {'N', 'O', 'F', 'L', 'A',
                                                                                      'G', 0,   0,   0,   0};

namespace {

constexpr std::array<Product, 2> kProducts{{
    {"VANTOKRIS", "SOFTWARE\\Brevani\\Tavrel\\Win32", "/Tavrel",
     "Unable to locate Kovanta.  Please indicate where Kovanta is located.", "Tavrel"},
    {"LUMETTAS ", "SOFTWARE\\Brevani\\Pelmora\\Win32", "/Pelmora",
     "Unable to locate Lumetta.  Please indicate where Lumetta is located.", "Pelmora"},
}};

}  // namespace

const Product* FindProduct(std::string_view inMarker) {
  for (const Product& product : kProducts)
    if (inMarker == product.marker) return &product;
  return nullptr;
}

std::string ReadProductMarker() {
  std::string marker;
  for (std::size_t i = 0; i < kProductMarkerSize && gProductMarker[i] != 0; ++i) marker += gProductMarker[i];
  return marker;
}

}  // namespace tavlet
