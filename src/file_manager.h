#pragma once
// Opening a document file into the open document, and writing the open document to a file.
#include <filesystem>
#include <functional>

#include "document_manager.h"

// Loads the file into the document state: layers, ids, path, a clean history, the index marked
// for rebuilding. On success it calls add_recent with the path; on failure it logs why and leaves
// the state untouched. Returns whether the document was loaded.
bool open_document(DocumentState& state, const std::filesystem::path& path,
                   const std::function<void(const std::filesystem::path&)>& add_recent);

// Writes the state's layers as a document to path and logs the outcome. The state itself is left
// alone: the caller clears the unsaved-changes flag and records the path. Returns whether it was
// written.
bool save_document(const DocumentState& state, const std::filesystem::path& path);
