# The program's version, from one place: the project version plus the release suffix give the
# version text every front end shows ("4.1b"), through the generated header KestrelVersion.h;
# the package, the man page and the AppStream release take the same text.
set(KESTREL_VERSION_SUFFIX "b" CACHE STRING "Release suffix after the project version (b: beta)")
set(KESTREL_VERSION_TEXT "${PROJECT_VERSION}${KESTREL_VERSION_SUFFIX}")
set(KESTREL_RELEASE_DATE "2026-12-13" CACHE STRING "Date of this release (YYYY-MM-DD)")
# The desktop file, icon and AppStream id. A placeholder until the project has a domain of its
# own; changing it later renames the installed desktop entry.
set(KESTREL_APP_ID "org.example.Kestrel" CACHE STRING "Reverse-DNS application id")
set(KESTREL_HOMEPAGE "https://kestrel.example.org" CACHE STRING "Project home page (no trailing /)")

set(KESTREL_GENERATED_DIR ${CMAKE_BINARY_DIR}/generated)
configure_file(${CMAKE_SOURCE_DIR}/cmake/KestrelVersion.h.in
               ${KESTREL_GENERATED_DIR}/KestrelVersion.h @ONLY)
