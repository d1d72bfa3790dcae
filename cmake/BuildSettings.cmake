# Build settings. Each is a cache option; at run time the environment
# variable of the same name overrides it (see README).
set(LEXDRILL_API_BASE_URL "https://api.lanchuan.example" CACHE STRING "API server base URL")
set(LEXDRILL_DOWNLOAD_BASE_URL "https://dl.lanchuan.example" CACHE STRING "Book download host base URL")
set(LEXDRILL_USER_AGREEMENT_URL "https://www.lanchuan.example/agreement" CACHE STRING "User agreement page")
set(LEXDRILL_PRIVACY_POLICY_URL "https://www.lanchuan.example/privacy" CACHE STRING "Privacy policy page")
set(LEXDRILL_PAYLOAD_KEY "" CACHE STRING "32-character payload key (never committed)")
set(LEXDRILL_DEVICE_ID_MASK "0" CACHE STRING "32-bit device-id mask")
set(LEXDRILL_VERSION_TEXT "1.0.0.534 (0f992b33)" CACHE STRING "Version text")

set(LEXDRILL_BUILD_SETTING_DEFINES
  LEXDRILL_DEFAULT_API_BASE_URL="${LEXDRILL_API_BASE_URL}"
  LEXDRILL_DEFAULT_DOWNLOAD_BASE_URL="${LEXDRILL_DOWNLOAD_BASE_URL}"
  LEXDRILL_DEFAULT_USER_AGREEMENT_URL="${LEXDRILL_USER_AGREEMENT_URL}"
  LEXDRILL_DEFAULT_PRIVACY_POLICY_URL="${LEXDRILL_PRIVACY_POLICY_URL}"
  LEXDRILL_DEFAULT_PAYLOAD_KEY="${LEXDRILL_PAYLOAD_KEY}"
  LEXDRILL_DEFAULT_DEVICE_ID_MASK="${LEXDRILL_DEVICE_ID_MASK}"
  LEXDRILL_DEFAULT_VERSION_TEXT="${LEXDRILL_VERSION_TEXT}")
