# The issuer service's base URL is fixed when the front-end is built.
# It must be https; plain http is allowed only for loopback hosts (tests and demos).
set(ZAV_DEFAULT_ISSUER_URL "https://issuer.zav.invalid")
set(ZAV_ISSUER_URL "${ZAV_DEFAULT_ISSUER_URL}" CACHE STRING
    "Base URL of the issuer service (https; http only for 127.0.0.0/8 or localhost)")

function(zav_check_issuer_url url)
  set(problem "")
  if(url MATCHES "/$")
    set(problem "it must not end with \"/\"")
  elseif(url MATCHES "^https://([^/?#@]+)(/[^?#]*)?$")
    # any https host will do
  elseif(url MATCHES "^http://([^/?#@]+)(/[^?#]*)?$")
    set(authority "${CMAKE_MATCH_1}")
    string(REGEX REPLACE ":[0-9]+$" "" host "${authority}")
    string(TOLOWER "${host}" host)
    if(NOT (host STREQUAL "localhost"
            OR host MATCHES "^127\\.(25[0-5]|2[0-4][0-9]|1?[0-9]?[0-9])\\.(25[0-5]|2[0-4][0-9]|1?[0-9]?[0-9])\\.(25[0-5]|2[0-4][0-9]|1?[0-9]?[0-9])$"))
      set(problem "plain http is allowed only for loopback hosts (127.0.0.0/8 or localhost), not \"${host}\"")
    endif()
  else()
    set(problem "it must be an https URL such as https://issuer.example.com")
  endif()
  if(problem)
    message(FATAL_ERROR "ZAV_ISSUER_URL=\"${url}\" is not usable: ${problem}.\n"
                        "Set it with -DZAV_ISSUER_URL=https://your-issuer.example.com")
  endif()
endfunction()

zav_check_issuer_url("${ZAV_ISSUER_URL}")
if(ZAV_ISSUER_URL STREQUAL ZAV_DEFAULT_ISSUER_URL)
  message(WARNING "ZAV_ISSUER_URL is not set; the front-end is built against the placeholder "
                  "${ZAV_DEFAULT_ISSUER_URL}, which resolves nowhere. "
                  "Set -DZAV_ISSUER_URL=https://your-issuer.example.com")
endif()

# The issuer's origin ("scheme://host[:port]"): what the web view's content security
# policy lets the page contact.
string(REGEX MATCH "^https?://[^/?#]+" ZAV_ISSUER_ORIGIN "${ZAV_ISSUER_URL}")
