// Per-user data protection: bytes sealed with a key only the user's account
// can read, so a stored secret (a remembered password) is never in the clear.
//
// The key: 32 bytes in $CORVANE_PROTECT_KEY when set, else in
// ${XDG_CONFIG_HOME:-$HOME/.config}/corvane/protect.key (folder made 0700).
// It is made on first use from RAND_bytes (mode 0600, published with an
// exclusive link, so concurrent first uses agree on one key). A key file that
// is not a regular file of 32 bytes owned by the user with no group or other
// permission is refused: nothing is protected or unprotected with it.
//
// A blob: version byte 1, a 12-byte random nonce, the AES-256-GCM ciphertext
// (as long as the bytes), the 16-byte tag.
#pragma once

#include <string>
#include <string_view>

// False when there is no usable key or the cipher fails; blob is then empty.
bool AfxProtectData(std::string_view bytes, std::string* blob);
// False (bytes empty) when the blob is damaged, of another version, or sealed
// with another key: the tag is checked before anything is handed out.
bool AfxUnprotectData(std::string_view blob, std::string* bytes);

// Base64 (RFC 4648, padded, no line breaks); decoding refuses anything else.
std::string AfxBase64Encode(std::string_view bytes);
bool AfxBase64Decode(std::string_view text, std::string* bytes);

// A secret kept inside a text setting: the marker and the Base64 of its
// sealed blob. A text without the marker was stored before sealing and is
// taken as it stands.
inline constexpr char kAfxProtectedTextMarker[] = "PROT1:";
// False (field empty) when the bytes cannot be sealed.
bool AfxProtectText(std::string_view bytes, std::string* field);
// A marked field opened, or an unmarked one copied; false (bytes empty)
// when a marked field cannot be opened.
bool AfxUnprotectText(std::string_view field, std::string* bytes);

// The key file in use (for messages and tests).
std::string AfxProtectKeyPath();
