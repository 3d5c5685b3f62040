#include "profiles/ProfileForm.h"

#include <algorithm>
#include <utility>

#include "platform/AsciiCase.h"

namespace kestrello {
namespace {

// The reset values of the fields, which the first opening shows too.
GameProfile ResetFields() {
  GameProfile p;
  p.InputFormat = PictureFormat::kBmp;
  p.OutputFormat = PictureFormat::kJpg;
  p.JpegQuality = 85;
  p.ResizeWidth = 640;
  p.ResizeHeight = 480;
  return p;
}

// A folder a pass can find whatever its current folder: rooted, or a Windows path of a
// profile file written on Windows.
bool IsFullPath(std::string_view path) {
  if (path.empty()) return false;
  if (path.front() == '/' || path.front() == '\\') return true;
  const char drive = path.front();
  return path.size() >= 2 && path[1] == ':' &&
         ((drive >= 'A' && drive <= 'Z') || (drive >= 'a' && drive <= 'z'));
}

// The fields as their labels name them.
struct Field {
  const std::string& text;
  const char* label;
};

ProfileProblem EmptyField(const char* label) {
  const std::string reason = std::string("The field \"") + label + "\" is empty";
  return {ProfileRule::kFieldEmpty, "Empty Field",
          reason + ",\rplease fill it in before saving the profile.", reason};
}

ProfileProblem NotAFullPath(const Field& field) {
  const std::string reason = std::string("The folder \"") + field.text + "\" of the field \"" +
                             field.label + "\" is not a full path";
  return {ProfileRule::kFolderNotFullPath, "Error in folder!",
          reason + ",\rplease give the whole path, starting with /, before saving the profile.",
          reason};
}

}  // namespace

std::optional<ProfileId> ProfileOfGame(const GamesList& games, const GameChoice& game) {
  const std::string name = FoldAsciiCase(game.name);
  std::vector<std::string> exes;
  for (const std::string& exe : game.executables)
    if (!exe.empty()) exes.push_back(FoldAsciiCase(exe));
  for (int i = 0; i < games.Count(); ++i) {
    const GameProfile& profile = games.At(i);
    if (!name.empty() && FoldAsciiCase(profile.GameName) == name) return games.IdAt(i);
    if (std::find(exes.begin(), exes.end(), FoldAsciiCase(profile.ExeFile)) != exes.end())
      return games.IdAt(i);
  }
  return std::nullopt;
}

ProfileForm::ProfileForm(SteamFolderTest steam_folder, MaskExpansion expansion)
    : steam_folder_(std::move(steam_folder)),
      expansion_(std::move(expansion)),
      fields_(ResetFields()) {}

void ProfileForm::StartAdd() {
  Reset();
  add_mode_ = true;
}

void ProfileForm::StartEdit(ProfileId id, const GameProfile& profile) {
  Reset();
  edit_id_ = id;
  SetName(profile.GameName);
  SetExecutable(profile.ExeFile);
  // As stored: no folder rule ticks anything here.
  fields_.InputFolder = profile.InputFolder;
  SetOutputFolder(profile.OutputFolder);
  fields_.AutoConvert = profile.AutoConvert;
  fields_.ResizeImages = profile.ResizeImages;
  SetQuality(profile.JpegQuality);
  SetResizeWidth(profile.ResizeWidth);
  SetResizeHeight(profile.ResizeHeight);
  SetMask(profile.DirMask);
  fields_.KeepOriginal = profile.KeepOriginal;
  fields_.UseDirMask = profile.UseDirMask;
  if (!FormatName(profile.InputFormat).empty()) fields_.InputFormat = profile.InputFormat;
  // The output list offers only the formats that are written.
  if (FormatWritable(profile.OutputFormat)) fields_.OutputFormat = profile.OutputFormat;
}

void ProfileForm::Show() { save_enabled_ = RequiredFieldsFilled(); }

void ProfileForm::Reset() {
  // Name first and mask last, as the fields are emptied: the example follows.
  SetName("");
  const std::string mask = std::move(fields_.DirMask);
  fields_ = ResetFields();
  fields_.DirMask = mask;
  SetMask("");
  add_mode_ = false;
  edit_id_.reset();
  save_enabled_ = false;
  exe_choices_.clear();
  filled_exe_.clear();
  filled_folder_.clear();
  windows_drive_.clear();
}

void ProfileForm::SetName(std::string name) {
  if (name == fields_.GameName) return;
  fields_.GameName = std::move(name);
  EnableSaveIfFilled();
  // Folds only A-Z, as the tokens are found.
  const std::string mask = FoldAsciiCase(fields_.DirMask);
  if (mask.find("%profile%") != std::string::npos || mask.find("%game%") != std::string::npos)
    RebuildExample();
}

void ProfileForm::SetExecutable(std::string exe) {
  fields_.ExeFile = std::move(exe);
  EnableSaveIfFilled();
}

void ProfileForm::SetInputFolder(std::string folder) {
  const bool was_steams = SteamNoteShown();
  fields_.InputFolder = std::move(folder);
  if (!was_steams && SteamNoteShown()) fields_.KeepOriginal = true;
  EnableSaveIfFilled();
}

void ProfileForm::ChooseInputFolder(std::string folder) {
  fields_.InputFolder = std::move(folder);
  // A folder Steam indexes starts with its originals kept; the user may still untick it.
  if (SteamNoteShown()) fields_.KeepOriginal = true;
  EnableSaveIfFilled();
}

void ProfileForm::SetOutputFolder(std::string folder) {
  fields_.OutputFolder = std::move(folder);
  EnableSaveIfFilled();
}

void ProfileForm::PickInputFormat(PictureFormat format) {
  fields_.InputFormat = format;
  ApplySameFormatRule();
}

void ProfileForm::PickOutputFormat(PictureFormat format) {
  // The quality stays as it is and is stored, whether the format takes it or not.
  fields_.OutputFormat = format;
  ApplySameFormatRule();
}

void ProfileForm::SetQuality(int quality) {
  fields_.JpegQuality = std::clamp(quality, 1, kMaxQuality);
}
void ProfileForm::SetResize(bool resize) { fields_.ResizeImages = resize; }
void ProfileForm::SetResizeWidth(int width) {
  fields_.ResizeWidth = std::clamp(width, 1, kMaxResizeWidth);
}
void ProfileForm::SetResizeHeight(int height) {
  fields_.ResizeHeight = std::clamp(height, 1, kMaxResizeHeight);
}
void ProfileForm::SetAutoConvert(bool auto_convert) { fields_.AutoConvert = auto_convert; }
void ProfileForm::SetKeepOriginal(bool keep) { fields_.KeepOriginal = keep; }
void ProfileForm::SetUseMask(bool use) { fields_.UseDirMask = use; }

void ProfileForm::SetMask(std::string mask) {
  if (mask == fields_.DirMask) return;
  fields_.DirMask = std::move(mask);
  RebuildExample();
}

void ProfileForm::ChooseGame(const GameChoice& game) {
  SetName(game.name);
  const std::string exe = game.executables.empty() ? std::string() : game.executables.front();
  if (!exe.empty() || fields_.ExeFile == filled_exe_) SetExecutable(exe);
  filled_exe_ = exe;
  windows_drive_ = game.windows_drive;
  exe_choices_ = game.executables;

  if (game.screenshot_folder.empty()) {
    if (fields_.InputFolder == filled_folder_) fields_.InputFolder.clear();
    filled_folder_.clear();
    return;
  }
  filled_folder_ = game.screenshot_folder;
  if (game.jpeg_screenshots && fields_.InputFormat != PictureFormat::kJpg)
    PickInputFormat(PictureFormat::kJpg);
  ChooseInputFolder(game.screenshot_folder);
  if (game.every_steam_game) {
    SetMask("%game%\\");
    fields_.UseDirMask = true;
  }
}

bool ProfileForm::RequiredFieldsFilled() const {
  return !fields_.GameName.empty() && !fields_.ExeFile.empty() && !fields_.InputFolder.empty() &&
         !fields_.OutputFolder.empty();
}

bool ProfileForm::QualityEnabled() const {
  return fields_.OutputFormat == PictureFormat::kJpg ||
         fields_.OutputFormat == PictureFormat::kWebp;
}

bool ProfileForm::KeepOriginalEnabled() const {
  return fields_.InputFormat != fields_.OutputFormat;
}

bool ProfileForm::SteamNoteShown() const {
  return steam_folder_ && !fields_.InputFolder.empty() && steam_folder_(fields_.InputFolder);
}

std::optional<ProfileProblem> ProfileForm::CheckSave(const GamesList& games) const {
  const Field required[] = {{fields_.GameName, "Profile - Game Name"},
                            {fields_.ExeFile, "Game's Executeable"},
                            {fields_.InputFolder, "Game Screenshots Folder"},
                            {fields_.OutputFolder, "Converted Screenshots Folder"}};
  for (const Field& field : required)
    if (field.text.empty()) return EmptyField(field.label);
  // A relative folder would be looked for wherever the program was started.
  for (const Field& folder : {required[2], required[3]})
    if (!IsFullPath(folder.text)) return NotAFullPath(folder);
  return CheckProfile(fields_, games, EditedId());
}

void ProfileForm::ApplySameFormatRule() {
  // A pass between equal formats deletes nothing; the tick stays where Steam's folder asks
  // for it, so a later change of format cannot delete Steam's files unasked.
  if (!KeepOriginalEnabled() && !SteamNoteShown()) fields_.KeepOriginal = false;
}

// Only ever enables: showing and closing are what disable Save.
void ProfileForm::EnableSaveIfFilled() {
  if (RequiredFieldsFilled()) save_enabled_ = true;
}

void ProfileForm::RebuildExample() {
  const std::string expanded =
      expansion_ ? expansion_(fields_.DirMask, fields_.GameName) : fields_.DirMask;
  example_ = "c:\\" + expanded + "test.jpg";
}

}  // namespace kestrello
