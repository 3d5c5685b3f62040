// The command line of kestrello-convert: what to convert and how, parsed into plain values.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "profiles/GameProfile.h"

namespace kestrello {

// A command line that cannot be used; the text says why.
class CliUsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct CliOptions {
  enum class Mode { kHelp, kProfile, kAll, kFolder, kFindGames, kWatch };
  Mode mode = Mode::kHelp;

  std::string profile_name;   // kProfile: the profile to convert
  std::string profiles_file;  // kProfile, kAll, kWatch: empty for the data folder's profiles.dat

  // kFolder: a profile given by options.
  std::string input_folder;
  PictureFormat input_format = PictureFormat::kBmp;
  std::string output_folder;
  PictureFormat output_format = PictureFormat::kJpg;
  int quality = 85;
  bool resize = false;
  int resize_width = 0;
  int resize_height = 0;
  bool use_mask = false;
  std::string mask;
  std::string name = "Screenshots";
  bool keep = false;

  bool progress = true;  // shown only when standard error is a terminal
  int jobs = 0;          // screenshots prepared at once; 0: one per core
};

// Parses the arguments after the program name. Throws CliUsageError.
CliOptions ParseCommandLine(const std::vector<std::string>& args);

// The profile that --input and the profile options describe.
GameProfile FolderProfile(const CliOptions& options);

// The --help text.
std::string HelpText();

}  // namespace kestrello
