#pragma once
// Opening a document file into the open document, and writing the open document to a file.
#include <filesystem>
#include <string>
#include <vector>

#include "document_manager.h"

// Loads the file into the document state: layers, ids, path, a clean history, the index marked
// for rebuilding; then puts the path first in the recent projects. On failure it logs why and
// leaves the state and the recent projects untouched. Returns whether the document was loaded.
bool open_document(std::vector<std::string>& recent_projects, DocumentState& state, const std::filesystem::path& path);

// Writes the state's layers as a document to path and logs the outcome. The state itself is left
// alone: the caller clears the unsaved-changes flag and records the path. Returns whether it was
// written.
bool save_document(const DocumentState& state, const std::filesystem::path& path);
