#!/usr/bin/ruby
# An incoming call in the demo web app from Ruby, with Debian's
# ruby-selenium-webdriver and Ruby's own minitest: the caller's name typed
# into the page, the call answered on the system call screen and hung up in
# the page. One softphone-driver, started for the whole run on a free loopback
# port, gives each test a :remote session of its own on the program.
# SOFTPHONE_DRIVER names the driver, SOFTPHONE the program, SOFTPHONE_WEB_DIR
# the web app.
require 'minitest/autorun'
require 'selenium-webdriver'

SOFTPHONE_DRIVER = ENV.fetch('SOFTPHONE_DRIVER', '/usr/bin/softphone-driver')
SOFTPHONE = ENV.fetch('SOFTPHONE', '/usr/bin/softphone')
WEB_DIR = File.expand_path(ENV.fetch('SOFTPHONE_WEB_DIR', '/usr/share/softphone/web'))

# The driver's process and its address, from its first line; it ends with its parent.
def start_softphone_driver
  reader, writer = IO.pipe
  pid = Process.spawn(SOFTPHONE_DRIVER, '--port', '0', '--program', SOFTPHONE, out: writer)
  writer.close
  reader.each_line do |line|
    url = line[%r{\Asoftphone-driver: listening on (http://127\.0\.0\.1:\d+) }, 1]
    next unless url

    Thread.new { reader.each_line { |later| $stdout.write(later) } } # refusals, sessions timed out
    return [pid, url]
  end
  raise "softphone-driver ended with #{Process.wait2(pid)[1].exitstatus}"
end

DRIVER_PID, DRIVER_URL = start_softphone_driver
Minitest.after_run do
  Process.kill('TERM', DRIVER_PID) # ends its sessions and what they started
  Process.wait(DRIVER_PID)
end

class IncomingCallTest < Minitest::Test
  def setup
    capabilities = Selenium::WebDriver::Remote::Capabilities.new(
      browser_name: 'softphone',
      'softphone:options' => { webDir: WEB_DIR }
    )
    # Answers once the web app has loaded.
    @driver = Selenium::WebDriver.for(:remote, url: DRIVER_URL, capabilities: capabilities)
  end

  def teardown
    @driver&.quit # ends the program and removes its data folder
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
