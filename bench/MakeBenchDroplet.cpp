// Writes a droplet file for the batch benchmark: a stand-in program image, then the settings
// a document has with one video setting over its whole time, then the settings' length.
// Run: build/bin/bench_make_droplet DROPLET TEMPLATE.mov [avc1|jpeg]
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "framework/core/UFileTypeTranslator.h"
#include "model/CKestroVideoDocModel.h"
#include "platform/client/OwnedHandle.h"
#include "platform/client/PlatformBinding.h"
#include "tav/CompressionSettings.h"
#include "tests/support/ExportHelper.h"

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s DROPLET TEMPLATE.mov [avc1|jpeg]\n", argv[0]);
    return 2;
  }
  const std::string codec = argc > 3 ? argv[3] : "avc1";
  if (tav::client::PlatformBinding::Initialize(0) != 0 || tav::EnterMovies() != 0) return 99;
  UFileTypeTranslator::RegisterFileType(tav::FourCC("MooV"), "mov", "Movie");
  std::vector<char> block;
  {
    CKestroVideoDocModel model;
    if (!model.OpenSource(tav::test::SpecOf(argv[2]))) {
      std::fprintf(stderr, "cannot open %s\n", argv[2]);
      return 1;
    }
    model.PlaceVideoSegment(tav::test::MakeVideoSetting(codec == "jpeg" ? tav::FourCC("jpeg") : tav::FourCC("avc1"), tav::kQualityNormal, 0),
                            TimeRecord{0, 600});
    const tav::OwnedHandle record(model.WriteSettings());
    block.assign(*record, *record + tav::GetHandleSize(record.get()));
  }
  std::ofstream droplet(argv[1], std::ios::binary);
  const std::string image = "#!/bin/false\n";
  droplet.write(image.data(), std::streamsize(image.size()));
  droplet.write(block.data(), std::streamsize(block.size()));
  const auto length = std::uint32_t(block.size());
  for (int shift = 0; shift < 32; shift += 8) droplet.put(char(length >> shift));
  tav::ExitMovies();
  tav::client::PlatformBinding::Terminate();
  return droplet ? 0 : 1;
}
