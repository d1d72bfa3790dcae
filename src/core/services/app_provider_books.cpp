#include "services/app_provider.h"

#include "services/db_service.h"

#include <algorithm>

namespace {

// Position of a book that the last catalogue did not list.
constexpr int kUnlistedBookPosition = 999999;

} // namespace

QCoro::Task<> AppProvider::loadLocalBooks() {
    m_books = co_await m_db.getBooks();
    _applyBookOrder();
    notifyListeners();
}

void AppProvider::_applyBookOrder() {
    if (m_bookOrder.isEmpty())
        return; // no catalogue yet in this run: store order
    std::stable_sort(m_books.begin(), m_books.end(),
                     [this](const VocabularyBook &a, const VocabularyBook &b) {
                         return m_bookOrder.value(a.id, kUnlistedBookPosition) <
                                m_bookOrder.value(b.id, kUnlistedBookPosition);
                     });
}
