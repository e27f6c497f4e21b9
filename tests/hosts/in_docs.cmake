# The C hosts that docs/windows.md shows are these files, word for word: the
# code shown there is the code that the Windows suite builds and runs.
#   cmake -DHOSTS=tests/hosts -DDOCS=docs/windows.md -P in_docs.cmake
file(READ ${DOCS} docs)
set(missing)
foreach(host linked.c by_name.c)
  file(READ ${HOSTS}/${host} code)
  string(FIND "${docs}" "```c\n${code}```\n" at)
  if(at EQUAL -1)
    list(APPEND missing ${host})
  endif()
endforeach()
if(missing)
  message(FATAL_ERROR "${DOCS} does not show these hosts as they stand in ${HOSTS}: ${missing}")
endif()
message(STATUS "${DOCS} shows linked.c and by_name.c as they stand")
