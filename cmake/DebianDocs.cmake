# What Debian asks of every package beside the programs: manual pages
# compressed, and a changelog and a copyright file in /usr/share/doc/vimbrel.
#
# gzip -n leaves out the name and the time, so that the same sources give the
# same package, byte for byte.
find_program(GZIP_PROGRAM gzip REQUIRED)

add_custom_target(vimbrel_compressed_docs ALL)

# Compresses `source` into the build tree as `name`.gz at build time and
# installs that into `destination`.
function(vimbrel_install_compressed source name destination)
  set(compressed ${PROJECT_BINARY_DIR}/compressed/${name}.gz)
  add_custom_command(OUTPUT ${compressed}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/compressed
    COMMAND ${GZIP_PROGRAM} -9n -c ${source} > ${compressed}
    DEPENDS ${source} VERBATIM)
  string(MAKE_C_IDENTIFIER ${name} target)
  add_custom_target(vimbrel_compressed_${target} DEPENDS ${compressed})
  add_dependencies(vimbrel_compressed_docs vimbrel_compressed_${target})
  install(FILES ${compressed} DESTINATION ${destination})
endfunction()

# A manual page of section 1 from docs/man.
function(vimbrel_install_man_page page)
  vimbrel_install_compressed(${PROJECT_SOURCE_DIR}/docs/man/${page} ${page}
                             ${CMAKE_INSTALL_MANDIR}/man1)
endfunction()

# The package's version is native (no Debian revision), so its changelog is changelog.gz.
vimbrel_install_compressed(${PROJECT_SOURCE_DIR}/debian/changelog changelog ${CMAKE_INSTALL_DOCDIR})
install(FILES ${PROJECT_SOURCE_DIR}/debian/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})
