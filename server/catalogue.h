#pragma once

#include "payload_cipher.h"

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

struct CatalogueBook
{
    std::int64_t id = 0;
    std::string name;
    std::string category;
    std::string coverUrl;
    std::size_t totalWords = 0;
    std::string contentHash;   // first 16 hex digits of SHA-256 over the contents JSON
    std::string addedHash;     // the same over the mnemonic supplement JSON
    std::string downloadReply; // {"encrypted_data": ...}, sealed once at start-up
    std::unordered_map<std::string, std::string> mnemonics; // word text -> mnemonic
};

// The books the server publishes, read once from catalogue.json and its word files.
class Catalogue
{
public:
    // Throws std::runtime_error with a readable message when a file is missing or malformed.
    static Catalogue load(const std::string &directory, const PayloadCipher &cipher);

    const std::vector<CatalogueBook> &books() const { return m_books; }
    const CatalogueBook *find(std::int64_t id) const;
    const std::string &listReply() const { return m_listReply; } // GET /api/books

private:
    std::vector<CatalogueBook> m_books;
    std::unordered_map<std::int64_t, std::size_t> m_index;
    std::string m_listReply;
};
