/*
 * Loads the published books from a directory. `Catalogue::load` reads `catalogue.json` as an array
 * of entries and passes each one to `loadBook`. `loadBook` checks the entry's fields, reads the
 * word file it names through `wordFilePath`, and builds the book's hashes, mnemonic map and sealed
 * download reply. Every reply body is serialised once here, so serving a request only copies
 * prepared text. A failure anywhere surfaces as `std::runtime_error`, prefixed with the file path
 * or `book <id>`. `find` looks an id up in `m_index`, which holds positions in `m_books`.
 */
#include "catalogue.h"

#include "crypto_tools.h"
#include "json_tools.h"

#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <stdexcept>

namespace {

using nlohmann::json;
namespace fs = std::filesystem;

// Reads the whole file as raw bytes; an open failure throws with the path.
std::string readFile(const fs::path &path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read " + path.string());
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

json parseFile(const fs::path &path)
{
    try {
        // A parse error is rethrown with the path in front, so the message names the file at
        // fault.
        return json::parse(readFile(path));
    } catch (const json::exception &error) {
        throw std::runtime_error(path.string() + ": " + error.what());
    }
}

std::string textField(const json &object, const char *key)
{
    const auto it = object.find(key);
    // An absent key or a null value reads as an empty string, so {"name": null} gives "", while
    // {"name": 5} throws.
    if (it == object.end() || it->is_null())
        return {};
    if (!it->is_string())
        throw std::runtime_error(std::string("\"") + key + "\" must be a text");
    return it->get<std::string>();
}

// Word files are named relative to the catalogue; a name that leaves the folder is refused.
fs::path wordFilePath(const fs::path &directory, const std::string &name)
{
    const fs::path relative(name);
    // A missing "words" field arrives here as an empty name, so it is refused too.
    if (name.empty() || relative.is_absolute() || relative.has_root_name())
        throw std::runtime_error("word file name \"" + name + "\" is not a plain relative name");
    // Any ".." component is refused, even one such as "a/../b" that would stay inside the folder.
    for (const auto &part : relative) {
        if (part == "..")
            throw std::runtime_error("word file name \"" + name + "\" leaves the catalogue");
    }
    return directory / relative;
}

CatalogueBook loadBook(const fs::path &directory, const json &entry, const PayloadCipher &cipher)
{
    if (!entry.is_object())
        throw std::runtime_error("every catalogue entry must be an object");
    CatalogueBook book;
    // "7", 7 and 7.0 all give 7; 0, negative ids, 7.5 and absent ids fail the check below.
    const std::optional<std::int64_t> id = JsonTools::integerValue(entry.value("id", json()));
    if (!id || *id <= 0)
        throw std::runtime_error("a catalogue entry has no positive \"id\"");
    book.id = *id;
    // Every error thrown below is rethrown in the catch with this prefix, e.g. "book 7: ...".
    const std::string where = "book " + std::to_string(book.id);
    try {
        book.name = textField(entry, "name");
        book.category = textField(entry, "category");
        book.coverUrl = textField(entry, "cover_url");
        const fs::path wordsPath = wordFilePath(directory, textField(entry, "words"));

        json words = parseFile(wordsPath);
        if (!words.is_array())
            throw std::runtime_error(wordsPath.string() + " must hold an array of words");
        json supplement = json::object();
        for (json &word : words) {
            if (!word.is_object() || !word.contains("word") || !word["word"].is_string())
                throw std::runtime_error(wordsPath.string() + ": every word needs a \"word\" text");
            // A book_id already in the word file is kept as it is. The added one becomes part of
            // the contents, so the hash and the sealed reply include it.
            if (!word.contains("book_id"))
                word["book_id"] = book.id;
            const std::string text = word["word"].get<std::string>();
            // The contents keep the mnemonic too, so a downloaded book has it offline.
            std::string mnemonic;
            if (const auto it = word.find("mnemonic"); it != word.end()) {
                // A text is taken as it is and null becomes empty; any other type is kept as its
                // JSON text, so 42 becomes "42".
                mnemonic = it->is_string() ? it->get<std::string>()
                                           : (it->is_null() ? std::string() : it->dump());
            }
            // The first occurrence of a word text names its mnemonic.
            if (!supplement.contains(text)) {
                // When a word text appears twice, the first mnemonic stays in both the supplement
                // and the map.
                supplement[text] = json{{"mnemonic", mnemonic}};
                book.mnemonics.emplace(text, mnemonic);
            }
        }
        // Counts every entry, duplicate word texts included.
        book.totalWords = words.size();
        const std::string contents = JsonTools::dump(words);
        // Both hashes keep the first 16 hex digits, 64 bits of the SHA-256, and they change
        // whenever the serialised contents or supplement change.
        book.contentHash = CryptoTools::sha256Hex(contents).substr(0, 16);
        book.addedHash = CryptoTools::sha256Hex(JsonTools::dump(supplement)).substr(0, 16);
        // The contents are sealed once here, so each download reuses the same ciphertext.
        book.downloadReply = JsonTools::dump(json{{"encrypted_data", cipher.seal(contents)}});
    } catch (const std::exception &error) {
        throw std::runtime_error(where + ": " + error.what());
    }
    return book;
}

} // namespace

Catalogue Catalogue::load(const std::string &directory, const PayloadCipher &cipher)
{
    const fs::path dir(directory);
    const json entries = parseFile(dir / "catalogue.json");
    if (!entries.is_array())
        throw std::runtime_error((dir / "catalogue.json").string() + " must hold an array");

    Catalogue catalogue;
    json list = json::array();
    for (const json &entry : entries) {
        CatalogueBook book = loadBook(dir, entry, cipher);
        // The duplicate check comes after `loadBook`, so the second entry's word file has already
        // been read and sealed.
        if (catalogue.m_index.contains(book.id))
            throw std::runtime_error("book " + std::to_string(book.id) + " is listed twice");
        list.push_back(json{{"id", book.id},
                            {"name", book.name},
                            {"total_words", book.totalWords},
                            {"cover_url", book.coverUrl},
                            {"content_hash", book.contentHash},
                            {"added_hash", book.addedHash},
                            {"category", book.category}});
        // The size is read before the push, so it equals the new book's position in the vector.
        catalogue.m_index.emplace(book.id, catalogue.m_books.size());
        catalogue.m_books.push_back(std::move(book));
    }
    catalogue.m_listReply = JsonTools::dump(list);
    return catalogue;
}

const CatalogueBook *Catalogue::find(std::int64_t id) const
{
    const auto it = m_index.find(id);
    // Unknown ids give nullptr.
    return it == m_index.end() ? nullptr : &m_books[it->second];
}
