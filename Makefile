# Zandrel: `make run` builds and starts the app, `make test` builds and runs every test.
# Both install what a fresh Debian 12 machine is missing first.

BUILD   ?= build
JOBS    ?= $(shell nproc)
SUDO    := $(if $(filter 0,$(shell id -u)),,sudo)

DEB_PACKAGES := cmake ninja-build g++ pkg-config git \
  libboost1.81-dev nlohmann-json3-dev libsimdjson-dev libpng-dev zlib1g-dev \
  libsodium-dev libbrotli-dev brotli libcurl4-openssl-dev libssl-dev openssl \
  libgtk-3-dev libwebkit2gtk-4.1-dev \
  googletest libgtest-dev libgmock-dev libbenchmark-dev \
  xvfb xauth dbus-x11 webkit2gtk-driver xdotool x11-utils minisign jq \
  clang libclang-rt-14-dev clang-19 libclang-rt-19-dev
# Only the benchmarks and the style gallery need these; a plain build or test run does not
# install a web server or a browser.
EXTRA_PACKAGES := wrk hyperfine nginx chromium

DEPS_STAMP := $(BUILD)/.deps-$(shell echo $(DEB_PACKAGES) | md5sum | cut -c1-8)
NPM_STAMP  := web/node_modules/.package-lock.json
WEB_STAMP  := web/dist/index.html
WEB_INPUTS := $(shell find web/src web/index.html web/vite.config.ts web/tsconfig.json web/package-lock.json -type f 2>/dev/null)

.PHONY: all deps build run test audit bench bundle gallery clean

all: build

# Packages: only what dpkg does not already report as installed.
define install_missing
	@missing=$$(for p in $(1); do \
	  dpkg-query -W -f='$${Status}\n' $$p 2>/dev/null | grep -q '^install ok installed' || echo $$p; done); \
	if [ -n "$$missing" ]; then \
	  echo "installing:" $$missing; \
	  $(SUDO) apt-get update -qq && \
	  DEBIAN_FRONTEND=noninteractive $(SUDO) apt-get install -y -qq --no-install-recommends $$missing; \
	fi
	@mkdir -p $(BUILD) && touch $@
endef

$(DEPS_STAMP):
	$(call install_missing,$(DEB_PACKAGES))
	@command -v node >/dev/null || { echo "installing: nodejs npm"; \
	  DEBIAN_FRONTEND=noninteractive $(SUDO) apt-get install -y -qq nodejs npm; }

EXTRA_STAMP := $(BUILD)/.extra-$(shell echo $(EXTRA_PACKAGES) | md5sum | cut -c1-8)
$(EXTRA_STAMP): $(DEPS_STAMP)
	$(call install_missing,$(EXTRA_PACKAGES))

deps: $(DEPS_STAMP) $(NPM_STAMP)

$(NPM_STAMP): web/package-lock.json $(DEPS_STAMP)
	cd web && npm ci --no-audit --no-fund
	@touch $@

$(WEB_STAMP): $(WEB_INPUTS) $(NPM_STAMP)
	cd web && npm run --silent build

$(BUILD)/build.ninja: CMakeLists.txt $(DEPS_STAMP)
	cmake -S . -B $(BUILD) -G Ninja

build: $(DEPS_STAMP) $(WEB_STAMP) $(BUILD)/build.ninja
	cmake --build $(BUILD) -j $(JOBS)

run: build
	$(BUILD)/app/zandrel

# Web and stand-in CLI suites run under ctest too, so the output ends with its summary.
test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

# The layout audit of every screen in the real window: three sizes, six languages, light and
# dark (AUDIT_SCOPE=quick: the make-test subset). One screenshot per screen goes to
# $(BUILD)/audit/shots, the offenders as JSON to $(BUILD)/audit/offenders.json.
AUDIT_SCOPE ?= full
AUDIT_DIR   := $(abspath $(BUILD))/audit
audit: build
	rm -rf $(AUDIT_DIR) && mkdir -p $(AUDIT_DIR)
	AUDIT_SCOPE=$(AUDIT_SCOPE) AUDIT_SHOTS=$(AUDIT_DIR)/shots AUDIT_REPORT=$(AUDIT_DIR)/offenders.json \
	  ZANDREL_APP=$(abspath $(BUILD))/app/zandrel \
	  desktop/tests/support/with-xvfb.sh node desktop/tests/e2e/audit/run.mjs

bench: build $(EXTRA_STAMP)
	@for b in $(BUILD)/bench/bench_*; do [ -x "$$b" ] && "$$b" || exit 1; done
	bench/preview_load.sh $(BUILD)
	ZANDREL_APP=$(abspath $(BUILD))/app/zandrel desktop/tests/support/with-xvfb.sh node bench/event_flood.mjs
	cd web && npx vitest bench --run --config ../bench/web/vitest.config.mjs
	desktop/tests/support/with-xvfb.sh node bench/streaming_window.mjs $(BUILD)

# The signed Linux bundle and its release description, in $(BUILD)/bundle. The secret key
# stays outside the repository: make bundle BUNDLE_KEY=/path/to/secret.key
VERSION    := $(shell sed -n 's/^project(zandrel VERSION \([^ )]*\).*/\1/p' CMakeLists.txt)
# The app is built with the key's public half (BUNDLE_PUB, by default the .pub beside it), so
# the bundle's updater accepts what this key signs.
BUNDLE_KEY ?= $(HOME)/.minisign/zandrel-update.key
BUNDLE_PUB ?= $(basename $(BUNDLE_KEY)).pub
BUNDLE_URL ?= https://updates.zandrel.app/releases/desktop
bundle: build
	@test -f "$(BUNDLE_PUB)" || { echo "make bundle: no minisign public key at $(BUNDLE_PUB) (set BUNDLE_PUB)" >&2; exit 1; }
	cmake -S . -B $(BUILD) -DZANDREL_UPDATE_PUBKEY="$$(base64 -w0 -- '$(BUNDLE_PUB)')"
	cmake --build $(BUILD) -j $(JOBS) --target zandrel agent_cli
	packaging/bundle/make-bundle.sh --app $(BUILD)/app --version $(VERSION) \
	  --out $(BUILD)/bundle --key $(BUNDLE_KEY) --pub $(BUNDLE_PUB) --base-url $(BUNDLE_URL)

# Screenshots of the style gallery (every component family, light and dark, each palette) for
# review, in $(BUILD)/gallery/shots; the gallery is never part of the shipped page.
GALLERY := $(abspath $(BUILD))/gallery
gallery: $(EXTRA_STAMP) $(NPM_STAMP)
	cd web && GALLERY_OUT=$(GALLERY)/site npx vite build --config src/styles/gallery/vite.config.ts
	cd web && node src/styles/gallery/shoot.mjs $(GALLERY)/site $(GALLERY)/shots

clean:
	rm -rf $(BUILD) web/dist
