#!/usr/bin/ruby
# An incoming call in the demo web app from Ruby, with Debian's
# ruby-selenium-webdriver and Ruby's own minitest: the caller's name typed
# into the page, the call answered on the system call screen and hung up in
# the page. Selenium 4.4 has no WebKitGTK class: the test starts
# WebKitWebDriver on a free loopback port and asks it for a :remote session.
# SOFTPHONE names the program, SOFTPHONE_WEB_DIR the web app.
require 'fileutils'
require 'minitest/autorun'
require 'net/http'
require 'selenium-webdriver'
require 'socket'
require 'tmpdir'

SOFTPHONE = ENV.fetch('SOFTPHONE', '/usr/bin/softphone')
WEB_DIR = File.expand_path(ENV.fetch('SOFTPHONE_WEB_DIR', '/usr/share/softphone/web'))

class IncomingCallTest < Minitest::Test
  def setup
    @data_dir = Dir.mktmpdir('softphone-data-')
    port = TCPServer.open('127.0.0.1', 0) { |probe| probe.addr[1] }
    # A process group of its own: the driver, the program and all they start end together.
    @driver_pid = Process.spawn('/usr/bin/WebKitWebDriver', "--port=#{port}", '--host=127.0.0.1', pgroup: true)
    url = "http://127.0.0.1:#{port}"
    wait_for_driver(url)
    capabilities = Selenium::WebDriver::Remote::Capabilities.new(
      browser_name: 'softphone',
      'webkitgtk:browserOptions' => {
        binary: SOFTPHONE,
        args: ['--webdriver', '--headless', '--automation', '--web-dir', WEB_DIR, '--data-dir', @data_dir]
      }
    )
    @driver = Selenium::WebDriver.for(:remote, url: url, capabilities: capabilities)
    # A new session answers before the web app has loaded.
    wait.until { @driver.execute_script("return document.readyState === 'complete' && !!window.CallService") }
  end

  def teardown
    @driver&.quit # ends the program
    Process.kill('TERM', -@driver_pid)
    Process.wait(@driver_pid)
    FileUtils.rm_rf(@data_dir)
  end

  def wait_for_driver(url)
    deadline = Time.now + 20
    begin
      Net::HTTP.get_response(URI("#{url}/status"))
    rescue SystemCallError
      raise if Time.now > deadline

      sleep 0.1
      retry
    end
  end

  def wait = Selenium::WebDriver::Wait.new(timeout: 10)

  def shows(id, text)
    wait.until { @driver.find_element(id: id).text == text }
  end

  # The phone's user, on the system call screen. A rejection comes back as
  # {rejected}: Selenium reads a script's answer holding "error" as the driver's own error.
  def system_call_screen(method, *args)
    answer = @driver.execute_async_script(<<~JS, method, args)
      const [name, args, done] = arguments;
      window.systemCallScreen[name](...args).then(done, (e) => done({ rejected: String(e && e.message) }));
    JS
    raise "systemCallScreen.#{method}: #{answer['rejected']}" if answer.is_a?(Hash) && answer.key?('rejected')

    answer
  end

  def test_an_incoming_call_answered_on_the_system_call_screen_and_hung_up_in_the_page
    @driver.find_element(css: '.incoming summary').click
    name = @driver.find_element(id: 'caller-name')
    name.clear
    name.send_keys('Grace Hopper')
    @driver.find_element(id: 'incoming').click
    shows('call-title', 'Incoming call from Grace Hopper')
    assert_equal({ 'success' => true }, system_call_screen('answer'))
    shows('call-title', 'In call with Grace Hopper')
    shows('audio-flag', 'callKitAudioSessionActive: true')

    @driver.find_element(id: 'hangup').click
    shows('call-title', 'No call')
    shows('audio-flag', 'callKitAudioSessionActive: false')
    assert_equal(['ended'], system_call_screen('state')['calls'].map { |call| call['status'] })
  end
end
