#pragma once

// Data access for books. Book queries live on DbService; this object is
// kept so the store has one place for book access as it grows.
class BookDao
{
public:
    BookDao() = default;
};
