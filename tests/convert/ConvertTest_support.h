// Helpers shared by the conversion tests: a recording log, fixed regional settings and a
// profile builder; the temporary folder they all use comes along.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "platform/LogSink.h"
#include "platform/RegionalSettings.h"
#include "profiles/GameProfile.h"
#include "support/TempDir.h"

namespace kestrello {

class RecordingLog : public LogSink {
 public:
  void Log(const std::string& message) override { lines.push_back(message); }
  std::vector<std::string> lines;
};

// Names unlike the C locale's, so a test shows they come from the settings given.
inline RegionalSettings TestRegional() {
  RegionalSettings r;
  r.DateSeparator = ".";
  r.TimeSeparator = ":";
  r.LongDayNames = {"Domingo", "Lunes", "Martes", "Miércoles", "Jueves", "Viernes", "Sábado"};
  r.LongMonthNames = {"Enero", "Febrero", "Marzo",      "Abril",   "Mayo",      "Junio",
                      "Julio", "Agosto",  "Septiembre", "Octubre", "Noviembre", "Diciembre"};
  return r;
}

inline GameProfile TestProfile(std::string_view name, PictureFormat input, PictureFormat output,
                               std::string_view input_folder, std::string_view output_folder) {
  GameProfile p;
  p.GameName = name;
  p.InputFormat = input;
  p.OutputFormat = output;
  p.InputFolder = input_folder;
  p.OutputFolder = output_folder;
  p.JpegQuality = 85;
  p.ResizeWidth = 640;
  p.ResizeHeight = 480;
  return p;
}

}  // namespace kestrello
