# Precompiled headers: most of a translation unit's parse is Qt's and the standard library's headers, the
# same in every one.  Two precompiled headers are built once per tree and reused by every target: one of
# Qt Core for the targets without widgets, one of Qt Widgets (with Core and Gui) for the others, so a
# library that must not see the widgets still does not.  Qt Test stays out: its headers depend on each
# test's own QT_TESTCASE_BUILDDIR.  GCC refuses a precompiled header built with other macros or options
# (-Winvalid-pch, an error in CI); a target whose own options differ gets none.
option(QSD_PCH "Precompile the common Qt and standard headers" ON)

set(QSD_PCH_CORE
  <algorithm> <atomic> <functional> <memory> <optional> <string> <utility> <vector>
  <QByteArray> <QCoreApplication> <QDate> <QDateTime> <QDir> <QElapsedTimer> <QFile> <QFileInfo>
  <QHash> <QList> <QMap> <QObject> <QProcess> <QRegularExpression> <QSaveFile> <QSet> <QString>
  <QStringList> <QTemporaryDir> <QTextStream> <QThread> <QTimer> <QVariant>)
set(QSD_PCH_WIDGETS ${QSD_PCH_CORE}
  <QApplication> <QCheckBox> <QComboBox> <QDialog> <QGroupBox> <QHBoxLayout> <QHeaderView> <QLabel>
  <QLineEdit> <QMessageBox> <QPlainTextEdit> <QPushButton> <QScrollArea> <QTableView> <QTableWidget>
  <QTreeWidget> <QVBoxLayout> <QWidget>)

include(${CMAKE_CURRENT_LIST_DIR}/LinkedTargets.cmake)

# Whether a target links (directly or through other targets) the given library.
function(qsd_pch_links target wanted out)
  qsd_linked_closure(${target} linked)
  if(wanted IN_LIST linked)
    set(${out} ON PARENT_SCOPE)
  else()
    set(${out} OFF PARENT_SCOPE)
  endif()
endfunction()

# Whether AUTOMOC's mocs_compilation.cpp of a target has anything in it: a header of the target (or beside
# one of its sources) with a meta-object macro, or a source with one that does not include its own .moc.
# Loading a precompiled header costs more than an empty file's compile, so an empty one goes without.
function(qsd_pch_moc_has_content target out)
  get_target_property(dir ${target} SOURCE_DIR)
  get_target_property(sources ${target} SOURCES)
  set(files "")
  foreach(s IN LISTS sources)
    if(s MATCHES "^\\$<")
      continue()
    endif()
    cmake_path(ABSOLUTE_PATH s BASE_DIRECTORY ${dir} NORMALIZE OUTPUT_VARIABLE path)
    list(APPEND files ${path})
    if(path MATCHES "\\.(cpp|cc|cxx)$")
      string(REGEX REPLACE "\\.[^.]*$" ".h" header "${path}")
      list(APPEND files ${header})
    endif()
  endforeach()
  list(REMOVE_DUPLICATES files)
  foreach(f IN LISTS files)
    if(NOT EXISTS ${f} OR IS_DIRECTORY ${f})
      continue()
    endif()
    file(STRINGS ${f} macros REGEX "Q_OBJECT|Q_GADGET|Q_NAMESPACE")
    if(NOT macros)
      continue()
    endif()
    if(f MATCHES "\\.(h|hpp|hxx)$")
      set(${out} ON PARENT_SCOPE)
      return()
    endif()
    cmake_path(GET f STEM stem)
    file(STRINGS ${f} own_moc REGEX "#include +\"${stem}\\.moc\"")
    if(NOT own_moc)
      set(${out} ON PARENT_SCOPE)
      return()
    endif()
  endforeach()
  set(${out} OFF PARENT_SCOPE)
endfunction()

function(qsd_pch_targets dir out)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub IN LISTS subdirs)
    qsd_pch_targets(${sub} more)
    list(APPEND targets ${more})
  endforeach()
  set(${out} ${targets} PARENT_SCOPE)
endfunction()

function(qsd_precompile_headers)
  if(NOT QSD_PCH)
    return()
  endif()
  set(host_source ${CMAKE_BINARY_DIR}/qsd_pch_host.cpp)
  file(CONFIGURE OUTPUT ${host_source} CONTENT "// The precompiled headers' own translation unit.\n")
  add_library(qsd_pch_core OBJECT ${host_source})
  target_link_libraries(qsd_pch_core PRIVATE Qt6::Core)
  target_precompile_headers(qsd_pch_core PRIVATE ${QSD_PCH_CORE})
  add_library(qsd_pch_widgets OBJECT ${host_source})
  target_link_libraries(qsd_pch_widgets PRIVATE Qt6::Widgets)
  target_precompile_headers(qsd_pch_widgets PRIVATE ${QSD_PCH_WIDGETS})
  set_target_properties(qsd_pch_core qsd_pch_widgets PROPERTIES POSITION_INDEPENDENT_CODE ON AUTOMOC OFF)
  get_target_property(host_options qsd_pch_core COMPILE_OPTIONS)

  qsd_pch_targets(${CMAKE_SOURCE_DIR} targets)
  foreach(t IN LISTS targets)
    get_target_property(type ${t} TYPE)
    if(t MATCHES "^qsd_pch_" OR NOT type MATCHES "^(STATIC_LIBRARY|SHARED_LIBRARY|OBJECT_LIBRARY|EXECUTABLE)$")
      continue()
    endif()
    get_target_property(options ${t} COMPILE_OPTIONS)
    get_target_property(own ${t} PRECOMPILE_HEADERS)
    if(NOT options STREQUAL host_options OR own)
      continue()
    endif()
    get_target_property(automoc ${t} AUTOMOC)
    if(automoc)
      qsd_pch_moc_has_content(${t} moc_content)
      if(NOT moc_content)
        get_target_property(bdir ${t} BINARY_DIR)
        set_source_files_properties(${bdir}/${t}_autogen/mocs_compilation.cpp TARGET_DIRECTORY ${t}
          PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
      endif()
    endif()
    qsd_pch_links(${t} "Qt6::Widgets" widgets)
    if(widgets)
      set_target_properties(${t} PROPERTIES PRECOMPILE_HEADERS_REUSE_FROM qsd_pch_widgets)
      continue()
    endif()
    qsd_pch_links(${t} "Qt6::Core" core)
    if(core)
      set_target_properties(${t} PROPERTIES PRECOMPILE_HEADERS_REUSE_FROM qsd_pch_core)
    endif()
  endforeach()
endfunction()
