// Helpers shared by the conversion tests: a temporary folder, a recording log, fixed
// regional settings and a profile builder.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "platform/LogSink.h"
#include "platform/RegionalSettings.h"
#include "profiles/GameProfile.h"

namespace kestrello {

class TempFolder {
 public:
  TempFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "kestrello-XXXXXX").string();
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    if (::mkdtemp(name.data()) != nullptr) path_ = name.data();
  }
  ~TempFolder() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};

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
