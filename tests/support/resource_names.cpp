/*
 * Lets text name resource ids in braces and puts their numbers in their place. The literal
 * operator copies what stands between the braces unchanged, looks each name up in kNames and
 * writes its value in decimal. The table takes both the name and the value from one identifier, so
 * an entry whose constant is gone does not compile. A name that is not in the table throws
 * std::invalid_argument.
 */
#include "support/resource_names.h"

#include <algorithm>
#include <iterator>
#include <stdexcept>
#include <utility>

#include "resources/resource_ids.h"

namespace {

// #name is taken before macro expansion, so an id that is itself a macro, such as IDOK, keeps its
// name as text while the second use becomes its value.
#define SETUP_RESOURCE_NAME(name) {#name, name}
constexpr std::pair<const char*, int> kNames[] = {
    SETUP_RESOURCE_NAME(kMainDialogTemplate),    SETUP_RESOURCE_NAME(kFinishedDialogTemplate),
    SETUP_RESOURCE_NAME(kBrowseDialogTemplate),  SETUP_RESOURCE_NAME(kNewFolderDialogTemplate),
    SETUP_RESOURCE_NAME(kTreeImagesBitmap),      SETUP_RESOURCE_NAME(kProgramIcon),
    SETUP_RESOURCE_NAME(kIdLicensedList),        SETUP_RESOURCE_NAME(kIdSharewareList),
    SETUP_RESOURCE_NAME(kIdFolderBox),           SETUP_RESOURCE_NAME(kIdAllSelected),
    SETUP_RESOURCE_NAME(kIdAllLicensed),         SETUP_RESOURCE_NAME(kIdAllShareware),
    SETUP_RESOURCE_NAME(kIdPictureTop),          SETUP_RESOURCE_NAME(kIdInstall),
    SETUP_RESOURCE_NAME(kIdBrowse),              SETUP_RESOURCE_NAME(kIdAbort),
    SETUP_RESOURCE_NAME(kIdIntroLine1),          SETUP_RESOURCE_NAME(kIdIntroLine2),
    SETUP_RESOURCE_NAME(kIdIntroLine3),          SETUP_RESOURCE_NAME(kIdIntroLine4),
    SETUP_RESOURCE_NAME(kIdIntroLine5),          SETUP_RESOURCE_NAME(kIdIntroLine6),
    SETUP_RESOURCE_NAME(kIdPictureLeft),         SETUP_RESOURCE_NAME(kIdProgressCaption),
    SETUP_RESOURCE_NAME(kIdProductLine),         SETUP_RESOURCE_NAME(kIdBrowseTree),
    SETUP_RESOURCE_NAME(kIdBrowsePath),          SETUP_RESOURCE_NAME(kIdBrowseNew),
    SETUP_RESOURCE_NAME(kIdNewFolderName),       SETUP_RESOURCE_NAME(kIdNewFolderParent),
    SETUP_RESOURCE_NAME(IDOK),                   SETUP_RESOURCE_NAME(IDCANCEL),
};
#undef SETUP_RESOURCE_NAME

}  // namespace

// With IDOK 1 and IDCANCEL 2, "{IDOK},{IDCANCEL}" becomes "1,2". A closing brace without an
// opening one before it is copied like other text.
std::string operator""_ids(const char* text, size_t size) {
  const std::string in(text, size);
  std::string out;
  size_t at = 0;
  while (at < in.size()) {
    const size_t open = in.find('{', at);
    if (open == std::string::npos) break;
    const size_t close = in.find('}', open);
    if (close == std::string::npos) throw std::invalid_argument("no closing brace in \"" + in + "\"");
    const std::string name = in.substr(open + 1, close - open - 1);
    // The match is exact, case and blanks included, so "{ IDOK }" is not found.
    const auto* found = std::find_if(std::begin(kNames), std::end(kNames),
                                     [&](const auto& entry) { return name == entry.first; });
    if (found == std::end(kNames)) throw std::invalid_argument("no resource id named " + name);
    out += in.substr(at, open - at) + std::to_string(found->second);
    at = close + 1;
  }
  // Adds the text after the last brace. When that brace ended the string, at equals the size and
  // substr gives "" without throwing.
  return out + in.substr(at);
}
