// The sentences mkdist says about a control file and a distribution, each in one place:
// docs/control-file.md and docs/distribution.md quote them (a test keeps the documents in
// step with this list). Setup's own messages, which check relays, are in setup/messages.h.
#pragma once

// The checksum line (build, sign, check).
constexpr char kChecksumLineMissing[] =
    "line 1 has no room for the checksum: it must start with # and eight hexadecimal digits, "
    "as #00000000 does";
constexpr char kChecksumLineInserted[] =
    "inserted the line #00000000 in front of line 1 to hold the checksum";
constexpr char kSignChangesNothing[] =
    "sign changes nothing; add the line #00000000 at the top, or let mkdist build insert it";
constexpr char kWrongChecksum[] = "setup lists no product (run mkdist sign)";
// Sections setup does not list (check).
constexpr char kNotOfferedNoArchive[] = "not offered: none of its Z archives is in the distribution";
constexpr char kNotOfferedBadCode[] = "not offered: the code is not two characters of";
constexpr char kSameCode[] = "another section has the same code; setup installs the later one for both";
constexpr char kScanStops[] = "the product scan stops at that syntax error and setup ends at once";
constexpr char kNothingOffered[] = "setup offers no product";
// Things setup does silently (check).
constexpr char kCopySourceMissing[] = "which is not in the distribution (setup copies nothing and says nothing)";
constexpr char kBadShortcutTitle[] = "cannot be a file name (setup saves no link and says nothing)";
// The picture (picture, check).
constexpr char kPictureLarger[] = "is larger than the area setup draws it in";
constexpr char kPictureTransparent[] = "pixels of the top-left colour are transparent:";

// Every text above, for the document check.
constexpr const char* kMkdistMessages[] = {
    kChecksumLineMissing, kChecksumLineInserted, kSignChangesNothing, kWrongChecksum,
    kNotOfferedNoArchive, kNotOfferedBadCode,    kSameCode,           kScanStops,
    kNothingOffered,      kCopySourceMissing,    kBadShortcutTitle,   kPictureLarger,
    kPictureTransparent,
};
