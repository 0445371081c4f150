# What every package of a release shares: the one time that its files carry,
# and the checksums beside it. Included when the packages are written (by
# CPack, and by dist/windows/package.cmake), so that the time is the sources'
# as they are then.

# zav_source_date_epoch(var source_dir): that time, in seconds since 1970
# (UTC), taken as reproducible builds take it: SOURCE_DATE_EPOCH where the
# builder sets it; else the time of the last commit in a git checkout; else,
# in sources without git (a tarball), the date of the changelog's top entry.
function(zav_source_date_epoch var source_dir)
  set(epoch "$ENV{SOURCE_DATE_EPOCH}")
  if(NOT epoch STREQUAL "")
    if(NOT epoch MATCHES "^[0-9]+$")
      message(FATAL_ERROR "SOURCE_DATE_EPOCH is not a count of seconds: '${epoch}'")
    endif()
    set(${var} "${epoch}" PARENT_SCOPE)
    return()
  endif()

  if(EXISTS "${source_dir}/.git")
    find_program(ZAV_GIT git)
    set(failed "git is not installed")
    if(ZAV_GIT)
      execute_process(COMMAND "${ZAV_GIT}" -C "${source_dir}" log -1 --format=%ct
                      RESULT_VARIABLE failed OUTPUT_VARIABLE epoch ERROR_VARIABLE reason
                      OUTPUT_STRIP_TRAILING_WHITESPACE)
      if(NOT failed AND epoch MATCHES "^[0-9]+$")
        set(${var} "${epoch}" PARENT_SCOPE)
        return()
      endif()
      set(failed "${reason}")
    endif()
    message(WARNING "The time of the last commit is not known (${failed}); "
                    "the packages carry the changelog's date. Set SOURCE_DATE_EPOCH to choose.")
  endif()

  # " -- Maintainer <address>  Sun, 20 Dec 2026 00:00:00 +0000", the first
  # such line being the newest entry's.
  set(changelog "${source_dir}/dist/debian/changelog.in")
  file(STRINGS "${changelog}" line REGEX "^ -- .*  " LIMIT_COUNT 1)
  set(months Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
  set(date_pattern "([0-9]+) ([A-Z][a-z][a-z]) ([0-9][0-9][0-9][0-9]) ([0-9][0-9]):([0-9][0-9]):([0-9][0-9]) ([-+])([0-9][0-9])([0-9][0-9])$")
  set(month -1)
  if(line MATCHES "  [A-Z][a-z][a-z], ${date_pattern}")
    list(FIND months "${CMAKE_MATCH_2}" month)
  endif()
  if(month EQUAL -1)
    message(FATAL_ERROR "${changelog} has no dated entry: set SOURCE_DATE_EPOCH")
  endif()
  set(day ${CMAKE_MATCH_1})
  set(year ${CMAKE_MATCH_3})
  math(EXPR seconds "${CMAKE_MATCH_4} * 3600 + ${CMAKE_MATCH_5} * 60 + ${CMAKE_MATCH_6}")
  math(EXPR offset "${CMAKE_MATCH_7}(${CMAKE_MATCH_8} * 3600 + ${CMAKE_MATCH_9} * 60)")
  # Days from 1970-01-01 to the date in the proleptic Gregorian calendar,
  # counted in years that begin on 1 March, so that a leap day ends its year.
  if(month LESS 2)
    math(EXPR year "${year} - 1")
  endif()
  math(EXPR day_of_year "(153 * ((${month} + 10) % 12) + 2) / 5 + ${day} - 1")
  math(EXPR days "${year} * 365 + ${year} / 4 - ${year} / 100 + ${year} / 400 + ${day_of_year} - 719468")
  math(EXPR epoch "${days} * 86400 + ${seconds} - ${offset}")
  set(${var} "${epoch}" PARENT_SCOPE)
endfunction()

# zav_write_sha256sums(sums file...): the SHA-256 of each file, as sha256sum
# writes them, under the file's name, so that `sha256sum -c` checks them in
# the folder of `sums`, beside which the files go.
function(zav_write_sha256sums sums)
  set(lines "")
  foreach(file IN LISTS ARGN)
    get_filename_component(name "${file}" NAME)
    file(SHA256 "${file}" hash)
    list(APPEND lines "${name}  ${hash}")
  endforeach()
  list(SORT lines)
  set(text "")
  foreach(line IN LISTS lines)
    string(REGEX REPLACE "^(.*)  ([0-9a-f]+)$" "\\2  \\1\n" line "${line}")
    string(APPEND text "${line}")
  endforeach()
  file(WRITE "${sums}.new" "${text}")
  file(RENAME "${sums}.new" "${sums}")
endfunction()

# Run as a script (cmake -DSOURCE_DIR=... -DSTAMP=file -P release.cmake), it
# writes the time into STAMP where it is not there already, so that a step
# which depends on STAMP runs again once a new commit gives another time.
if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE AND DEFINED STAMP)
  zav_source_date_epoch(epoch "${SOURCE_DIR}")
  file(WRITE "${STAMP}.new" "${epoch}\n")
  file(COPY_FILE "${STAMP}.new" "${STAMP}" ONLY_IF_DIFFERENT)
  file(REMOVE "${STAMP}.new")
endif()
