# Run by `cmake --install`: writes Tavrel's desktop entry with the paths of this install,
# which are known only now (--prefix may differ from the configured prefix).
set(root "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}")
set(program "${CMAKE_INSTALL_PREFIX}/bin/Tavrel")
# Exec quoting: reserved characters get a backslash, and every backslash is doubled once
# more as the entry's string escape.
string(REPLACE "\\" "\\\\" exec "${program}")
foreach(reserved "\"" "`" "$")
  string(REPLACE "${reserved}" "\\${reserved}" exec "${exec}")
endforeach()
string(REPLACE "%" "%%" exec "${exec}")
string(REPLACE "\\" "\\\\" exec "${exec}")
set(TAVREL_EXEC "\"${exec}\"")
set(TAVREL_ICON "${CMAKE_INSTALL_PREFIX}/share/icons/hicolor/96x96/apps/tavrel.png")
string(REPLACE "\\" "\\\\" TAVREL_ICON "${TAVREL_ICON}")
configure_file("${CMAKE_CURRENT_LIST_DIR}/tavrel.desktop.in" "${root}/share/applications/tavrel.desktop" @ONLY)
message(STATUS "Installing: ${root}/share/applications/tavrel.desktop")
