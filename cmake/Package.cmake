# The Debian package, made by CPack from an installed build (scripts/package).
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME sonavell)
set(CPACK_PACKAGE_VENDOR "The Sonavell developers")
set(CPACK_PACKAGE_CONTACT "The Sonavell developers <maintainers@sonavell.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "listen to your mail, calendar and contacts, and save them as MP3 files")
set(CPACK_PACKAGE_DESCRIPTION
    "Sonavell reads your own mail, calendar, contacts, tasks and notes (Thunderbird
profiles, Evolution, KMail, Outlook data files or plain folders of mail,
iCalendar and vCard files), shows them in a tree with check boxes, speaks the
selected item aloud with eSpeak NG or Flite, and turns every checked item into
a spoken MP3 file with tags and a playlist. It never changes the mail it reads.

sonavell-export makes the same files without a window, for cron or the daily
systemd user timer this package installs disabled; sonavell-inspect shows what
Sonavell reads from a store.")
# Under /usr whatever prefix the build was configured for, installed as into a DESTDIR, so what
# is written at install time names the path the package puts things at.
set(CPACK_SET_DESTDIR ON)
set(CPACK_INSTALL_PREFIX /usr)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# The libraries come from dpkg-shlibdeps; besides them, what Sonavell runs or reads at run time:
# lame encodes, eSpeak NG's voices and the language models are data files, xdg-open shows the
# storage folder and the manual.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "lame, espeak-ng-data, libexttextcat-data, xdg-utils")
# Speaking aloud needs a sound server; making MP3 files does not.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "pulseaudio | pipewire-pulse")
# Mail programs whose stores it reads, the phone link, and a podcast client for the feed.
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "thunderbird, evolution-data-server, kdeconnect, gpodder")

include(CPack)
