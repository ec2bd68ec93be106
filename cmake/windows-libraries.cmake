# The libraries of the Windows build, cross-built as static libraries by
# scripts/windows-deps.sh into a cache folder per machine, which it links as
# build-windows/deps (SNDBANK_WINDOWS_DEPS names another folder).
# Include it under if(WIN32) in place of the pkg-config look-ups: it defines
# the imported targets that pkg_check_modules(... IMPORTED_TARGET) defines on
# Linux, so the targets link them by the same names:
#   PkgConfig::ALLEGRO  Allegro 4.4 (liballeg.a, no allegro.pc on Windows),
#                       with ALLEGRO_STATICLINK and the Win32 and DirectX
#                       libraries it needs, after it
#   PkgConfig::SNDFILE  libsndfile (libsndfile.a), with its codecs after it:
#                       FLAC, Vorbis, Opus and Ogg, each a target of its own
#                       (PkgConfig::FLAC and so on) that names what it needs
#   PkgConfig::VORBISFILE, PkgConfig::OPUSFILE  libvorbisfile and libopusfile
#   PkgConfig::MPG123   libmpg123 (libmpg123.a), with the shlwapi it needs
#   PkgConfig::SOXR     libsoxr (libsoxr.a)
#   PkgConfig::SDL2     SDL2 (libSDL2.a), for the editor, with PkgConfig::SDL2MAIN
#                       (libSDL2main.a), its WinMain
#   PkgConfig::LIBZIP   libzip (libzip.a), for sndbank-mod, with zlib
#                       (PkgConfig::ZLIB) and the advapi32 it needs after it
# Every executable is linked with -static (libstdc++, libgcc and the MinGW
# runtime included): sndbank.exe needs only system DLLs. off_t is 64 bits wide
# (_FILE_OFFSET_BITS=64), so fseeko and ftello reach past 2 GiB as on Linux.
get_filename_component(_sndbank_default_deps
  "${CMAKE_CURRENT_LIST_DIR}/../build-windows/deps" ABSOLUTE)
set(SNDBANK_WINDOWS_DEPS "${_sndbank_default_deps}" CACHE PATH
  "Prefix of the static Windows libraries (scripts/windows-deps.sh)")

# _sndbank_windows_library(TARGET HEADER LIBRARY [DEFINITIONS [LINK...]])
# The paths are taken afresh at each configure, not cached, so that the
# build follows SNDBANK_WINDOWS_DEPS when it names other libraries.
function(_sndbank_windows_library target header library definitions)
  set(include_dir "${SNDBANK_WINDOWS_DEPS}/include")
  set(archive "${SNDBANK_WINDOWS_DEPS}/lib/lib${library}.a")
  if(NOT EXISTS "${include_dir}/${header}" OR NOT EXISTS "${archive}")
    message(FATAL_ERROR "No static ${library} for Windows in "
      "${SNDBANK_WINDOWS_DEPS}: run scripts/windows-deps.sh first, or set "
      "SNDBANK_WINDOWS_DEPS to where it built the libraries.")
  endif()
  add_library(${target} STATIC IMPORTED)
  set_target_properties(${target} PROPERTIES
    IMPORTED_LOCATION "${archive}"
    INTERFACE_INCLUDE_DIRECTORIES "${include_dir}"
    INTERFACE_COMPILE_DEFINITIONS "${definitions}"
    INTERFACE_LINK_LIBRARIES "${ARGN}")
endfunction()

# Without ALLEGRO_STATICLINK, allegro.h declares its variables dllimport and
# the link fails. The system libraries follow liballeg.a, in the order of
# Allegro's own CMakeLists.txt.
_sndbank_windows_library(PkgConfig::ALLEGRO allegro.h alleg ALLEGRO_STATICLINK
  kernel32 user32 gdi32 comdlg32 ole32 dinput ddraw dxguid winmm dsound)
# libsndfile is built with FLAC, Ogg Vorbis and Opus but without MPEG, which
# would bring in lame: sndbank decodes MP3 with libmpg123 itself.
_sndbank_windows_library(PkgConfig::OGG ogg/ogg.h ogg "")
_sndbank_windows_library(PkgConfig::VORBIS vorbis/codec.h vorbis "" PkgConfig::OGG)
_sndbank_windows_library(PkgConfig::VORBISENC vorbis/vorbisenc.h vorbisenc ""
  PkgConfig::VORBIS)
# Without FLAC__NO_DLL, FLAC's headers declare its functions a DLL's.
_sndbank_windows_library(PkgConfig::FLAC FLAC/stream_decoder.h FLAC FLAC__NO_DLL
  PkgConfig::OGG)
_sndbank_windows_library(PkgConfig::OPUS opus/opus.h opus "")
# Ogg Vorbis and Opus files are read with libvorbisfile and libopusfile.
# opusfile.h is included by its name alone, beside the Opus headers it
# includes, as its pkg-config file has it.
_sndbank_windows_library(PkgConfig::VORBISFILE vorbis/vorbisfile.h vorbisfile
  "" PkgConfig::VORBIS)
_sndbank_windows_library(PkgConfig::OPUSFILE opus/opusfile.h opusfile ""
  PkgConfig::OPUS PkgConfig::OGG)
set_property(TARGET PkgConfig::OPUSFILE APPEND PROPERTY
  INTERFACE_INCLUDE_DIRECTORIES "${SNDBANK_WINDOWS_DEPS}/include/opus")
_sndbank_windows_library(PkgConfig::SNDFILE sndfile.h sndfile ""
  PkgConfig::FLAC PkgConfig::VORBISENC PkgConfig::VORBIS PkgConfig::OPUS)
# Its path helpers (PathCombineW, PathIsRelativeW) are in shlwapi.
_sndbank_windows_library(PkgConfig::MPG123 mpg123.h mpg123 "" shlwapi)
_sndbank_windows_library(PkgConfig::SOXR soxr.h soxr "")
# The editor's: SDL2, with the Windows libraries it names in its sdl2.pc,
# and its WinMain (libSDL2main), which needs libmingw32 before it. Its
# headers are included as <SDL.h>, from their own folder.
_sndbank_windows_library(PkgConfig::SDL2 SDL2/SDL.h SDL2 ""
  m user32 gdi32 winmm imm32 ole32 oleaut32 version uuid advapi32 setupapi
  shell32 dinput8)
set_property(TARGET PkgConfig::SDL2 APPEND PROPERTY
  INTERFACE_INCLUDE_DIRECTORIES "${SNDBANK_WINDOWS_DEPS}/include/SDL2")
_sndbank_windows_library(PkgConfig::SDL2MAIN SDL2/SDL_main.h SDL2main "")

# sndbank-mod's packs. zipconf.h defines ZIP_STATIC itself, as libzip was
# built static; its random numbers (for temporary names) are advapi32's.
_sndbank_windows_library(PkgConfig::ZLIB zlib.h z "")
_sndbank_windows_library(PkgConfig::LIBZIP zip.h zip "" PkgConfig::ZLIB advapi32)

add_link_options(-static $<$<CONFIG:Release>:-s>)  # a release exe, stripped
add_compile_definitions(_FILE_OFFSET_BITS=64)
