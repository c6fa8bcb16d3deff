// The compiled part of Boost.URL, used header-only everywhere else.
#include <boost/url/src.hpp>
