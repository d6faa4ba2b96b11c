#pragma once

#include <QString>

// What a page needs of navigation: go to a route. The router implements it, so pages never include the
// router (whose route table includes the pages).
class Navigator
{
public:
    virtual ~Navigator() = default;
    // Replaces the location, also with the current one (the page is built anew).
    virtual void go(const QString &path) = 0;
    virtual const QString &location() const = 0;
};
