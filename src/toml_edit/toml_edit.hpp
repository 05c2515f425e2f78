#pragma once

// Format-preserving TOML 1.0: parse a document, read it, edit it key by key
// and render it back with every untouched byte as it was.
#include "toml_edit/document.hpp"    // Document, ParseError, Path, edits
#include "toml_edit/item.hpp"        // Item, Kind, TableStyle: what was read
#include "toml_edit/value_text.hpp"  // written forms of new values and keys
