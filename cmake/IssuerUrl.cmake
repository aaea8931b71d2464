# The issuer service's base URL is fixed when the front-end is built. The front-end's
# own checker holds the rule (https; plain http only for loopback hosts, for tests and
# demos); configuring asks it, so a bad URL stops here with its reason.
set(ZAV_DEFAULT_ISSUER_URL "https://issuer.zav.invalid")
set(ZAV_ISSUER_URL "${ZAV_DEFAULT_ISSUER_URL}" CACHE STRING
    "Base URL of the issuer service (https; http only for 127.0.0.0/8 or localhost)")

find_program(NODE_EXECUTABLE node REQUIRED)

function(zav_check_issuer_url url)
  execute_process(
    COMMAND "${NODE_EXECUTABLE}" "${CMAKE_CURRENT_FUNCTION_LIST_DIR}/../frontend/tooling/checkIssuerUrl.js" "${url}"
    RESULT_VARIABLE status
    OUTPUT_VARIABLE warning
    ERROR_VARIABLE problem
    OUTPUT_STRIP_TRAILING_WHITESPACE
    ERROR_STRIP_TRAILING_WHITESPACE)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${problem}\n"
                        "Set it with -DZAV_ISSUER_URL=https://your-issuer.example.com")
  endif()
  if(warning)
    message(WARNING "${warning}")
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
