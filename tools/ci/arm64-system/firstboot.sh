# Run by sh in the emulated system at its first boot (from init.sh). Installs the packages the
# host only unpacked (it cannot run ARM code), as a Debian bootstrap does: dpkg the essential ones
# (named by the host in essential.list), apt the rest; then makes the system ready to boot into
# the checks.
set -eu
export PATH=/usr/sbin:/usr/bin:/sbin:/bin LC_ALL=C DEBIAN_FRONTEND=noninteractive DEBCONF_NONINTERACTIVE_SEEN=true
cd /var/cache/apt/archives
# Nothing here must survive a power cut: no syncing after every file.
echo force-unsafe-io >/etc/dpkg/dpkg.cfg.d/lumiro-firstboot
# shellcheck disable=SC2046 # file names without spaces
dpkg --force-depends --force-confold --install $(cat essential.list)
# shellcheck disable=SC2046
apt-get install --yes --no-install-recommends -o Dpkg::Options::=--force-confold \
    $(ls ./*.deb | grep -vxFf essential.list)
dpkg --configure --pending
[ -z "$(dpkg --audit)" ] || { dpkg --audit; exit 1; }
rm -f ./*.deb essential.list /etc/dpkg/dpkg.cfg.d/lumiro-firstboot
for release in /lib/modules/*; do depmod -a "${release##*/}"; done
systemd-machine-id-setup
echo lumiro-arm64 >/etc/hostname
# Nothing runs at boot but what the checks start: no timers, no first-boot questions.
systemctl mask systemd-firstboot.service apt-daily.timer apt-daily-upgrade.timer dpkg-db-backup.timer \
    e2scrub_all.timer fstrim.timer
systemctl enable lumiro-ci.service
