// ProfileForm: the profile editor's state and rules without a widget: the fields, which
// controls are enabled, the example line, what choosing an installed game fills in (and
// what a later choice clears), and what Save checks. The editor's dialog shows the form
// and hands it the user's changes; a table of cases reaches every rule here.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "profiles/GameProfile.h"
#include "profiles/GamesList.h"
#include "profiles/ProfileRules.h"

namespace kestrello {

// The ranges of the number fields; a value outside is brought to the nearest bound.
inline constexpr int kMaxQuality = 100;
inline constexpr int kMaxResizeWidth = 1600;
inline constexpr int kMaxResizeHeight = 1200;

// An installed game as the form takes it: what the game finder found, less what the form
// has no use for.
struct GameChoice {
  std::string name;
  std::vector<std::string> executables;  // best first; may be empty
  std::string screenshot_folder;         // empty when unknown
  bool jpeg_screenshots = false;         // the folder holds JPG pictures
  std::string windows_drive;             // the Wine or Proton prefix's drive_c, if any
  // Steam's folder of every game of a user: each game's pictures go to a folder of its own.
  bool every_steam_game = false;
};

// Whether `folder` is one Steam keeps an index of, so that deleting its pictures breaks
// Steam's screenshot manager.
using SteamFolderTest = std::function<bool(std::string_view folder)>;
// The mask with its tokens expanded for the profile name `name` (at the current time).
using MaskExpansion = std::function<std::string(std::string_view mask, std::string_view name)>;

// The first profile of `games` (in list order) that has the game's name or one of its
// executables, both compared with A-Z folded.
std::optional<ProfileId> ProfileOfGame(const GamesList& games, const GameChoice& game);

class ProfileForm {
 public:
  // Without `steam_folder` no folder is Steam's; without `expansion` the example shows the
  // mask as typed.
  explicit ProfileForm(SteamFolderTest steam_folder = {}, MaskExpansion expansion = {});

  // Add mode from the reset values.
  void StartAdd();
  // Edit mode for `id` with `profile`'s fields. A format the lists do not offer leaves the
  // reset one; "Keep original file (screenshot)" keeps its stored tick.
  void StartEdit(ProfileId id, const GameProfile& profile);
  // Showing the editor: Save is enabled exactly when the required fields are filled.
  void Show();
  // Every close: the reset values, edit mode.
  void Reset();

  bool AddMode() const { return add_mode_; }
  // The profile being edited; nothing in add mode.
  std::optional<ProfileId> EditedId() const { return add_mode_ ? std::nullopt : edit_id_; }

  // The fields as Save stores them.
  const GameProfile& Fields() const { return fields_; }

  // The fields' changes. Name, executable and both folders enable Save once all four hold
  // text; nothing but Show and Reset disables it.
  void SetName(std::string name);
  void SetExecutable(std::string exe);
  // Typed or pasted: reaching a folder of Steam's ticks "Keep original file (screenshot)".
  void SetInputFolder(std::string folder);
  // Chosen in the folder browser: a folder of Steam's ticks "Keep original file".
  void ChooseInputFolder(std::string folder);
  void SetOutputFolder(std::string folder);
  // The user's pick of a format. Equal formats delete nothing: "Keep original file" is
  // cleared (but for a folder of Steam's) and disabled.
  void PickInputFormat(PictureFormat format);
  void PickOutputFormat(PictureFormat format);
  void SetQuality(int quality);
  void SetResize(bool resize);
  void SetResizeWidth(int width);
  void SetResizeHeight(int height);
  void SetAutoConvert(bool auto_convert);
  void SetKeepOriginal(bool keep);
  void SetUseMask(bool use);
  void SetMask(std::string mask);

  // The game's name, its likeliest executable, and its screenshot folder with that
  // folder's format; Steam's folder of every game also gets the mask "%game%\" in use. A
  // field the game knows nothing of is cleared where it still holds what the previous
  // choice filled in, and kept where the user changed it.
  void ChooseGame(const GameChoice& game);

  bool RequiredFieldsFilled() const;
  bool SaveEnabled() const { return save_enabled_; }
  // JPEG and WebP output take the quality.
  bool QualityEnabled() const;
  // Disabled while input and output formats are the same.
  bool KeepOriginalEnabled() const;
  // The note that Steam indexes the input folder's pictures.
  bool SteamNoteShown() const;
  // "c:\" + the expanded mask + "test.jpg", rebuilt on every change of the mask and on a
  // change of the name while the mask holds %profile% or %game% (A-Z folded); empty
  // before the first.
  const std::string& Example() const { return example_; }
  // The chosen game's executables, best first; empty before a game is chosen.
  const std::vector<std::string>& ExecutableChoices() const { return exe_choices_; }
  // The chosen game's Windows drive: where its screenshots are best looked for.
  const std::string& WindowsDrive() const { return windows_drive_; }

  // What Save checks, in this order: the required fields are filled, both folders are
  // full paths, then CheckProfile against `games` (the edited profile skipped). Nothing
  // when the fields may be stored.
  std::optional<ProfileProblem> CheckSave(const GamesList& games) const;

 private:
  void ApplySameFormatRule();
  void EnableSaveIfFilled();
  void RebuildExample();

  SteamFolderTest steam_folder_;
  MaskExpansion expansion_;
  GameProfile fields_;
  bool add_mode_ = false;  // edit mode is the resting state
  std::optional<ProfileId> edit_id_;
  bool save_enabled_ = false;
  std::string example_;
  std::vector<std::string> exe_choices_;
  // What the last game choice filled in: a later choice clears only fields still holding it.
  std::string filled_exe_;
  std::string filled_folder_;
  std::string windows_drive_;
};

}  // namespace kestrello
