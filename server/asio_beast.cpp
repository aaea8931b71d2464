// Asio's and Beast's out-of-line code, compiled once here instead of in every file that
// includes them (BOOST_ASIO_SEPARATE_COMPILATION and BOOST_BEAST_SEPARATE_COMPILATION,
// set for everything that links the server).
#include <boost/asio/impl/src.hpp>
#include <boost/beast/src.hpp>
